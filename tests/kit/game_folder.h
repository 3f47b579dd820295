// A throw-away game folder for the tests and the benchmarks, laid out as the game reads it:
// scripts in code page 932 under txt/, pictures under img/, bgm.wav. A file that cannot be
// written throws, so that nothing runs on a folder other than the one it asked for.
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace dorokan::test {

class GameFolder {
public:
    GameFolder();
    QString path() const { return m_dir.path(); }
    // Writes txt/NAME.dat: the UTF-8 text converted to code page 932, lines joined with CR LF
    // unless the text already holds its own line ends.
    void script(const QString& name, const QString& text);
    // Writes txt/NAME.dat with exactly these bytes.
    void scriptBytes(const QString& name, const std::string& bytes);
    // Writes img/NAME.jpg (JPEG unless another format is named).
    void picture(const QString& name, const QImage& image, const char* format = "JPEG");
    void pictureBytes(const QString& name, const std::string& bytes);
    // Where img/NAME.jpg is, for a picture written some other way.
    QString picturePath(const QString& name) const;
    // Writes bgm.wav: 16-bit mono PCM of the given length.
    void music(int milliseconds, int rate = 8000);
    void file(const QString& relativePath, const std::string& bytes);
    // Puts a named pipe, or a symbolic link to target, at the path (replacing what is there).
    void fifo(const QString& relativePath);
    void link(const QString& relativePath, const QString& target);

private:
    QTemporaryDir m_dir;
};

} // namespace dorokan::test
