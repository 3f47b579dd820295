// A value or the reason it could not be had: how the edges (files, decoders, devices) report.
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace dorokan {

struct Failure {
    QString reason;
};

template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : m_v(std::move(value)) {}
    Expected(Failure failure) : m_v(std::move(failure)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_v); }
    const T& value() const { return std::get<0>(m_v); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const QString& error() const { return std::get<1>(m_v).reason; }

private:
    std::variant<T, Failure> m_v;
};

inline Failure fail(QString reason)
{
    return Failure{std::move(reason)};
}

} // namespace dorokan
