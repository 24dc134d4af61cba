#pragma once
// One browser session of a server, built without HTTP and driven by a test: taps with posted values, other
// events, and the OK of message boxes. M and F are the server's session module and main form.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/Session.h"

namespace test_support {

using Values = std::vector<std::pair<std::string, std::string>>;

template <class M, class F>
class SessionDriver {
public:
    explicit SessionDriver(const std::string& id = "test-session")
        : session_(id, [] { return std::unique_ptr<web::Module>(std::make_unique<M>()); },
                   [] { return std::unique_ptr<web::Form>(std::make_unique<F>()); }) {
        html_ = session_.Start();
    }

    M& Module() { return *dynamic_cast<M*>(session_.MainModule()); }
    F& Form() { return *dynamic_cast<F*>(session_.MainForm()); }
    web::Session& Raw() { return session_; }
    void End() { session_.End(); }
    const std::string& Html() const { return html_; }
    // The open message boxes (messages and alerts), oldest first; Ok() closes the oldest.
    std::vector<std::string> Messages() const { return session_.OpenMessages(); }

    void Tap(const std::string& control, Values values = {}) { Send(control, "click", "", std::move(values)); }
    void Send(const std::string& control, const std::string& name, const std::string& argument, Values values) {
        Send(web::Event{0, control, name, argument, std::move(values)});
    }
    // Sends the event as the page's next one (its sequence number is set here).
    void Send(web::Event e) {
        e.Seq = ++seq_;
        html_ = session_.Dispatch(e).value_or("");
    }

    // Taps OK on the open message box.
    void Ok() {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(html_, m, std::regex("id=\"_box(\\d+)\""))) << "no message box open";
        Send("_box", "ok", m[1].str(), {});
    }

protected:
    web::Session session_;
    std::string html_;
    std::uint64_t seq_ = 0;
};

}  // namespace test_support
