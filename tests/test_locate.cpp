// Where the programs find the plug-in: --plugin as given; else the installed plug-in folder relative
// to the program's folder; else the program's own folder (a build folder).  Laid out in a temporary
// tree: PREFIX/bin, PREFIX/<installed plug-in folder>, and the plug-in in either, both or neither.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ymap_host/locate.hpp"

namespace
{

namespace fs = std::filesystem;

// A new layout holds neither plug-in file; a test fills the places it wants with touch(), and the
// destructor deletes the tree again.
struct Layout {
    std::string prefix, bin, installed, beside;

    Layout()
    {
        // mkdtemp overwrites the six X's in place, so it works on the string's own writable buffer
        // and pattern holds the real name afterwards.
        std::string pattern = ::testing::TempDir() + "ymap-locate-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        // TempDir() may lead through a symbolic link; the canonical form lets the tests compare
        // paths as plain strings.
        prefix = fs::canonical(pattern).string();
        bin = prefix + "/bin";
        fs::path dir = fs::path(bin) / yhost::plugin_dir_from_bin();
        // This also creates bin, which comes before the ".." in dir. It has to run first, because
        // canonical() below fails on a folder that does not exist.
        fs::create_directories(dir);
        installed = (fs::canonical(dir) / "libymap_ietf_nacm.so").string();
        beside = bin + "/libymap_ietf_nacm.so";
    }
    ~Layout()
    {
        std::error_code ignored;
        // An empty prefix means that no folder was made. The error_code overload reports failures
        // without throwing, as a destructor must not throw.
        if (!prefix.empty())
            fs::remove_all(prefix, ignored);
    }
    static void touch(const std::string &path) { std::ofstream(path) << "not a real plug-in"; }
};

TEST(Locate, InstalledFolderIsBesideTheProgramsFolder)
{
    // PREFIX/bin/../lib/<multiarch>/ymap/plugins: a relative path into lib, ending in the plug-in folder.
    const std::string dir = yhost::plugin_dir_from_bin();
    EXPECT_EQ(dir.rfind("../lib/", 0), 0u) << dir;
    // "/ymap/plugins" is 13 characters long, so this compares the very end of the path.
    EXPECT_EQ(dir.substr(dir.size() - 13), "/ymap/plugins") << dir;
    EXPECT_STREQ(yhost::yang_dir_from_bin(), "../share/yang/modules/ymap");
}

TEST(Locate, LookupOrder)
{
    struct Case {
        const char *name;
        bool installed, beside;
        std::string explicit_path;
        enum { Installed, Beside, Explicit, None } expected;
    };
    const std::vector<Case> cases = {
        {"installed only", true, false, "", Case::Installed},
        {"installed wins over the program's folder", true, true, "", Case::Installed},
        {"build folder: next to the program", false, true, "", Case::Beside},
        {"neither", false, false, "", Case::None},
        {"--plugin wins over both", true, true, "/some/where/else.so", Case::Explicit},
        {"--plugin as given, even when missing", false, false, "plugin.so", Case::Explicit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        if (c.installed)
            Layout::touch(layout.installed);
        if (c.beside)
            Layout::touch(layout.beside);
        // An installed plug-in is expected back in resolved form, without the ".." of the relative
        // folder.
        std::string found = yhost::find_plugin(c.explicit_path, layout.bin);
        switch (c.expected) {
        case Case::Installed:
            EXPECT_EQ(found, layout.installed);
            break;
        case Case::Beside:
            EXPECT_EQ(found, layout.beside);
            break;
        case Case::Explicit:
            EXPECT_EQ(found, c.explicit_path);
            break;
        case Case::None:
            EXPECT_EQ(found, "");
            break;
        }
    }
}

TEST(Locate, CandidatesNameBothPlacesInOrder)
{
    Layout layout;
    std::vector<std::string> places = yhost::plugin_candidates("", layout.bin);
    ASSERT_EQ(places.size(), 2u);
    // Neither file exists in this test, so weakly_canonical is used, which accepts a missing last
    // part where canonical would throw.
    EXPECT_EQ(fs::weakly_canonical(places[0]).string(), layout.installed);
    EXPECT_EQ(places[1], layout.beside);
    EXPECT_EQ(yhost::plugin_candidates("x.so", layout.bin), std::vector<std::string>{"x.so"});
}

TEST(Locate, ExecutableDirIsThisTestsFolder)
{
    char self[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length. A
    // failure gives -1 and stops at the assertion, before the cast to size_t.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    std::string exe(self, static_cast<size_t>(length));
    EXPECT_EQ(yhost::executable_dir(), exe.substr(0, exe.rfind('/')));
}

} // namespace
