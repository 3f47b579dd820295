// A value or the reason it could not be had: how the edges (files, decoders, devices) report.
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace dorokan {

// What went wrong, for a caller to decide on: the reason's words are for people and may change.
// The kinds of a file's open (Missing to Unreadable) have reasons in words that follow the file's
// name ("is missing"); the others' reasons stand alone ("not a readable picture: ...").
enum class FailureKind {
    Other,
    Missing,       // no such file, or several that match its name only when case is ignored
    NotAFile,      // a folder, named pipe, device, ...
    BadName,       // a name the file system cannot hold (a NUL, too long)
    Outside,       // the file or its folder lies outside where it must be
    TooLarge,      // more bytes than a story's file may have
    Unreadable,    // there, but the system will not read it
    Damaged,       // read, but not what it should be: a picture or wave that does not decode
    TooManyPixels, // a picture larger than the game decodes
};

// Whether the reason of a failure of this kind follows the file's name.
inline bool followsTheName(FailureKind kind)
{
    return kind != FailureKind::Other && kind != FailureKind::Damaged && kind != FailureKind::TooManyPixels;
}

struct Failure {
    QString reason;
    FailureKind kind = FailureKind::Other;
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
    FailureKind kind() const { return std::get<1>(m_v).kind; }
    const Failure& failure() const { return std::get<1>(m_v); }

private:
    std::variant<T, Failure> m_v;
};

inline Failure fail(QString reason)
{
    return Failure{std::move(reason)};
}

inline Failure fail(FailureKind kind, QString reason)
{
    return Failure{std::move(reason), kind};
}

} // namespace dorokan
