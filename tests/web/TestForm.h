/*
 * Builds fixtures for web session tests: a module that counts live instances and sets synchronous
 * operation, a frame that adds its named controls in its constructor, and a form holding two such
 * frames with handlers that record what reaches them. Two helpers build events tagged with a
 * sequence number.
 */
#pragma once
// A small main form for the web tests: one screen with an edit, a select, a list, a button and a label,
// plus a hidden screen and a menu. Handlers record what they saw.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/Session.h"

namespace webtest {

// Raised by each TestModule constructor and lowered by its destructor, so a nonzero value after
// teardown means a module is still alive.
inline std::atomic<int> modulesAlive{0};

class TestModule : public web::Module {
public:
    explicit TestModule(bool synchronous) {
        EnableSynchronousOperations = synchronous;
        ++modulesAlive;
    }
    ~TestModule() override { --modulesAlive; }
};

class TestFrame : public web::Frame {
public:
    TestFrame() {
        Width = 320;
        Height = 480;
        Nome = add<web::Edit>("EditNome");
        Nome->MaxLength = 5;
        Choice = add<web::Select>("EditEscolha");
        Choice->Items = {"um", "dois"};
        Lines = add<web::List>("UnimList");
        Lines->Items = {"1 - Água", "2 - Suco"};
        Go = add<web::Button>("UnimButtonGo");
        Result = add<web::Label>("UnimLabelResult");
    }
    web::Edit* Nome;
    web::Select* Choice;
    web::List* Lines;
    web::Button* Go;
    web::Label* Result;
};

class TestForm : public web::Form {
public:
    TestForm() {
        Body = add<web::Panel>("pBody");
        Body->Align = web::Align::Client;
        Screen = Body->add<TestFrame>("FrameTest");
        Other = Body->add<TestFrame>("FrameOther");
        Other->Visible = false;
        Menu = add<web::Menu>("UnimMenu1");
        Menu->Items = {{"Um", 1}, {"Dois", 2}};
        // Appends every id passed to the handler, in call order.
        Menu->OnClick = [this](int id) { menuIds.push_back(id); };
        // Only the hidden frame's button is wired, so otherClicks counts clicks that reach a
        // control under a frame with Visible false.
        Other->Go->OnClick = [this] { ++otherClicks; };
    }
    web::Panel* Body;
    TestFrame* Screen;
    TestFrame* Other;
    web::Menu* Menu;
    std::vector<int> menuIds;
    int otherClicks = 0;
};

// Values defaults to empty, giving a click that carries no field values.
inline web::Event Click(std::uint64_t seq, std::string control, std::vector<std::pair<std::string, std::string>> values = {}) {
    web::Event e;
    e.Seq = seq;
    e.Control = std::move(control);
    e.Name = "click";
    e.Values = std::move(values);
    return e;
}

// The box number travels as decimal text, so box 7 yields Argument "7".
inline web::Event Ok(std::uint64_t seq, std::uint64_t box) {
    web::Event e;
    e.Seq = seq;
    e.Control = "_box";
    e.Name = "ok";
    e.Argument = std::to_string(box);
    return e;
}

}  // namespace webtest
