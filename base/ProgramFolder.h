// The folder of the work files (base.db, the settings file, lists/, ...) and
// the folder of the program file, where Orvex.wfx lies beside it. A copy run
// from a folder of its own keeps both in one; an installed program, whose
// folder the user cannot write, keeps its work files in the user's data
// folder. Every core takes a ProgramFolder, so tests run the same code in a
// temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace drovik {

class ProgramFolder {
public:
    // Work files and program file in the one folder root.
    explicit ProgramFolder(std::filesystem::path root);
    ProgramFolder(std::filesystem::path root, std::filesystem::path programFileFolder);

    // The running program's folders: the program file's is the folder of
    // /proc/self/exe (a link to the program resolved); the work files go
    // where WorkFolderFor puts them, a missing user data folder created.
    static ProgramFolder OfRunningProgram();
    // The folder of the running program file alone.
    static std::filesystem::path RunningProgramFileFolder();
    // The work folder for a program file in programFileFolder: that folder
    // when this user may write to it, otherwise UserDataFolder().
    static std::filesystem::path WorkFolderFor(const std::filesystem::path& programFileFolder);
    // $XDG_DATA_HOME/Drovik2; ~/.local/share/Drovik2 when XDG_DATA_HOME is
    // unset or not an absolute path.
    static std::filesystem::path UserDataFolder();

    // The work folder.
    const std::filesystem::path& Root() const { return root_; }
    // The folder of the program file, where the plugin is loaded from.
    const std::filesystem::path& ProgramFileFolder() const { return programFileFolder_; }
    std::filesystem::path BaseDb() const { return root_ / "base.db"; }
    std::filesystem::path Lists() const { return root_ / "lists"; }
    std::filesystem::path Archives() const { return root_ / "archives"; }
    std::filesystem::path SourcesListD() const { return root_ / "sources.list.d"; }
    std::filesystem::path PackagesTxt() const { return root_ / "packages.txt"; }
    // The copy of the device's dpkg status file (installed versions).
    std::filesystem::path DpkgStatus() const { return root_ / "dpkg-status"; }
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
    std::filesystem::path programFileFolder_;
};

} // namespace drovik
