// Writes the qt.conf (to the file named by its argument) that names the system's own Qt folders, as this Qt library
// finds them with no qt.conf of its own. Built into the programs, it is the first qt.conf Qt looks for, so that none
// beside a program (in a story folder) is ever read.
#include <QLibraryInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr)
        return 1;
    struct Key {
        const char* name;
        QLibraryInfo::LibraryPath path;
    };
    const Key keys[] = {
        {"Prefix", QLibraryInfo::PrefixPath},
        {"Documentation", QLibraryInfo::DocumentationPath},
        {"Headers", QLibraryInfo::HeadersPath},
        {"Libraries", QLibraryInfo::LibrariesPath},
        {"LibraryExecutables", QLibraryInfo::LibraryExecutablesPath},
        {"Binaries", QLibraryInfo::BinariesPath},
        {"Plugins", QLibraryInfo::PluginsPath},
        {"QmlImports", QLibraryInfo::QmlImportsPath},
        {"ArchData", QLibraryInfo::ArchDataPath},
        {"Data", QLibraryInfo::DataPath},
        {"Translations", QLibraryInfo::TranslationsPath},
        {"Examples", QLibraryInfo::ExamplesPath},
        {"Tests", QLibraryInfo::TestsPath},
        {"Settings", QLibraryInfo::SettingsPath},
    };
    std::fprintf(out, "[Paths]\n");
    // A folder this Qt has none of keeps Qt's own default, under the prefix.
    for (const Key& key : keys)
        if (const QString folder = QLibraryInfo::path(key.path); !folder.isEmpty())
            std::fprintf(out, "%s = %s\n", key.name, folder.toUtf8().constData());
    return std::fclose(out) == 0 ? 0 : 1;
}
