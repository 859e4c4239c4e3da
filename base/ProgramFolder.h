// The folder of the program file and the work files in it. Every core takes a
// ProgramFolder, so tests run the same code in a temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace drovik {

class ProgramFolder {
public:
    explicit ProgramFolder(std::filesystem::path root);

    // The folder that holds the running executable (/proc/self/exe).
    static ProgramFolder OfRunningProgram();

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path BaseDb() const { return root_ / "base.db"; }
    std::filesystem::path Lists() const { return root_ / "lists"; }
    std::filesystem::path Archives() const { return root_ / "archives"; }
    std::filesystem::path SourcesListD() const { return root_ / "sources.list.d"; }
    std::filesystem::path PackagesTxt() const { return root_ / "packages.txt"; }
    // The settings file, named after the window program. The command line
    // reads the same file, so both front ends run with the same settings.
    std::filesystem::path SettingsFile() const { return root_ / "Drovik2.ini"; }
    // Temporary files of a source refresh.
    std::filesystem::path DownloadTmp() const { return root_ / "download.tmp"; }
    std::filesystem::path PackagesTmp() const { return root_ / "Packages"; }
    std::filesystem::path PackagesGz() const { return root_ / "Packages.gz"; }
    std::filesystem::path ListFile(const std::string& name) const { return Lists() / name; }

    // Creates lists, archives and sources.list.d when missing; throws IoError.
    void EnsureWorkFolders() const;

private:
    std::filesystem::path root_;
};

} // namespace drovik
