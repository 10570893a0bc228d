#pragma once

#include <optional>
#include <string>
#include <utility>

// An error value of the application's own: a domain, a code and a text for people.
struct KVError {
    static constexpr const char* koveDomain = "com.kove";

    std::string domain;
    long code = 0;
    std::string description;

    // One of the program's own failures; `code` is the errno when the system said no.
    static KVError because(std::string description, long code = 0) { return KVError { koveDomain, code, std::move(description) }; }
};

// What an operation that can fail answers: its value, or the KVError that says why there is none.
// It reads like the optional it replaces (`if (result)`, `*result`, `value_or`), and `error()`
// tells why when there is no value.
template<class T>
class KVResult {
public:
    KVResult(T value)
        : m_value(std::move(value))
    {
    }
    KVResult(KVError error)
        : m_error(std::move(error))
    {
    }

    bool has_value() const { return m_value.has_value(); }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    const T& value() const { return m_value.value(); }
    template<class U>
    T value_or(U&& fallback) const { return m_value.value_or(std::forward<U>(fallback)); }
    // The value, or none; for callers that do not care why.
    const std::optional<T>& optional() const& { return m_value; }
    std::optional<T> optional() && { return std::move(m_value); }
    const KVError& error() const { return m_error; }
    // Compares with another result's value, a value of its own type, or std::nullopt for "no
    // value" (two failures compare equal, whatever their reasons). Deliberately no comparison with
    // std::optional: a string literal converts both to it and to T, which would be ambiguous.
    friend bool operator==(const KVResult& result, const KVResult& other) { return result.m_value == other.m_value; }
    friend bool operator==(const KVResult& result, const T& value) { return result.m_value == value; }
    friend bool operator==(const KVResult& result, std::nullopt_t) { return !result.m_value; }

private:
    std::optional<T> m_value;
    KVError m_error;
};

// The answer of an operation that gives nothing back but may fail.
template<>
class KVResult<void> {
public:
    KVResult() = default;
    KVResult(KVError error)
        : m_failed(true)
        , m_error(std::move(error))
    {
    }

    explicit operator bool() const { return !m_failed; }
    const KVError& error() const { return m_error; }

private:
    bool m_failed = false;
    KVError m_error;
};
