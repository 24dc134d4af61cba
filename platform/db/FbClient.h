#pragma once
// Internal to the data layer: the Firebird client's OO API, its errors and its date format.
//
// Ownership rule of the API (checked by tests/db): a successful IResultSet::close(), IStatement::free(),
// ITransaction::commit()/rollback(), IBlob::close() and IAttachment::detach()/dropDatabase() release the
// interface themselves; after a failed one the caller still holds it and must release() it. FbRef owns
// one reference and releases it unless Done() says a closing call already did.
#include <firebird/Interface.h>

#include <string>
#include <utility>

#include "common/DateTime.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"

namespace db::detail {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// The status wrapper every call goes through; errors surface as Firebird::FbException.
class Status {
public:
    Status() : wrapper_(Master()->getStatus()) {}
    ~Status() { wrapper_.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }

private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// db::Error with Firebird's text, ISC code and SQLSTATE.
Error ToError(const Firebird::FbException& e);

// Runs f, turning Firebird's exceptions into db::Error.
template <class F>
decltype(auto) Guard(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const Firebird::FbException& e) {
        throw ToError(e);
    }
}

template <class T>
class FbRef {
public:
    FbRef() = default;
    explicit FbRef(T* p) : p_(p) {}
    FbRef(FbRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    FbRef& operator=(FbRef&& o) noexcept {
        if (this != &o) { Reset(); p_ = std::exchange(o.p_, nullptr); }
        return *this;
    }
    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;
    ~FbRef() { Reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // A closing call succeeded and released the interface.
    void Done() { p_ = nullptr; }
    void Reset() noexcept { if (p_) { p_->release(); p_ = nullptr; } }

private:
    T* p_ = nullptr;
};

// Firebird's day numbers and fractions of a day.
Stamp ToStamp(const ::DateTime& dt);
::DateTime FromStamp(const Stamp& s);

}  // namespace db::detail
