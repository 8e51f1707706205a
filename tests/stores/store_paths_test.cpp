/*
 * Checks how the stores take paths apart, compare them, and turn them into the text they save and
 * back again. Most functions get the path syntax as an argument and work on text alone, so the
 * Windows rules are tested on any host. The tests start with splitting into components, go on to
 * joining and relative paths, and end with the parts that look at the disk: symbolic links and
 * files that have moved. Stored paths use forward slashes when they lie inside the base, and
 * resolving them brings back the separators of the given syntax.
 */
#include "engine/stores/store_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

constexpr PathSyntax W = PathSyntax::windows;
constexpr PathSyntax P = PathSyntax::posix;

// Turns a split path into one line such as "P(C:)R(\)N(a)", so a table row can state kinds, texts
// and order in a single string.
std::string kinds_and_texts(std::string_view path, PathSyntax syntax) {
  std::string out;
  for (const PathComponent& c : path_components(path, syntax)) {
    // The kind's numeric value is the index, so the letters have to stay in the order of the enum:
    // prefix, root, ".", ".." and ordinary name.
    static constexpr const char* kNames[] = {"P", "R", "C", "U", "N"};
    out += kNames[static_cast<int>(c.kind)];
    out += "(";
    out += c.text;
    out += ")";
  }
  return out;
}

TEST(PathComponents, SplitsWindowsAndPosixForms) {
  struct Case {
    const char* path;
    PathSyntax syntax;
    const char* components;
  };
  const Case cases[] = {
      {"C:\\a\\b.oxs", W, "P(C:)R(\\)N(a)N(b.oxs)"},
      {"C:a/./b//c", W, "P(C:)N(a)N(b)N(c)"},
      {"c:/", W, "P(c:)R(/)"},
      {"\\\\server\\share\\x", W, "P(\\\\server\\share)R(\\)N(x)"},
      {"\\\\server\\share", W, "P(\\\\server\\share)R()"},
      {"\\\\?\\C:\\a\\.\\b", W, "P(\\\\?\\C:)R(\\)N(a)C(.)N(b)"},
      {"\\\\?\\C:\\a/b", W, "P(\\\\?\\C:)R(\\)N(a/b)"},
      {"\\\\?\\UNC\\srv\\sh\\x", W, "P(\\\\?\\UNC\\srv\\sh)R(\\)N(x)"},
      {"\\\\.\\COM1", W, "P(\\\\.\\COM1)R()"},
      {"\\a\\..\\b", W, "R(\\)N(a)U(..)N(b)"},
      {".\\a\\.", W, "C(.)N(a)"},
      {"", W, ""},
      {"/a//b/./c/", P, "R(/)N(a)N(b)N(c)"},
      {"./a", P, "C(.)N(a)"},
      {"a\\b", P, "N(a\\b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds_and_texts(c.path, c.syntax), c.components) << c.path;
}

TEST(PathComponents, TellsAbsolutePaths) {
  struct Case {
    const char* path;
    PathSyntax syntax;
    bool absolute;
  };
  // Windows needs both a drive and a root: "C:x" lacks the root and "\x" lacks the drive, so
  // neither is absolute. Share, device and verbatim paths count as absolute without a further
  // separator.
  const Case cases[] = {
      {"C:\\x", W, true},  {"C:x", W, false},           {"\\x", W, false},
      {"x\\y", W, false},  {"\\\\srv\\sh", W, true},     {"\\\\?\\anything", W, true},
      {"\\\\.\\COM1", W, true}, {"/x", P, true},         {"x", P, false},
      {"C:\\x", P, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_absolute_path(c.path, c.syntax), c.absolute) << c.path;
}

// Index 0 is the prefix in these paths. Ignoring case applies to the drive letter and does not
// extend to server names, and a verbatim drive differs from the plain one.
TEST(PathComponents, DriveLettersCompareWithoutCase) {
  const auto a = path_components("c:\\x", W);
  const auto b = path_components("C:\\x", W);
  EXPECT_TRUE(path_components_equal(a[0], b[0], W));
  const auto c = path_components("\\\\Srv\\share", W);
  const auto d = path_components("\\\\srv\\share", W);
  EXPECT_FALSE(path_components_equal(c[0], d[0], W));
  EXPECT_FALSE(path_components_equal(path_components("\\\\?\\C:\\", W)[0], b[0], W));
}

TEST(PathText, VerbatimPrefixIsExactlyFourCharacters) {
  EXPECT_TRUE(has_verbatim_prefix("\\\\?\\C:\\x"));
  // The same characters written with forward slashes do not form the prefix.
  EXPECT_FALSE(has_verbatim_prefix("//?/C:/x"));
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x"), "C:\\x");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\"), "");
  EXPECT_EQ(strip_verbatim_prefix("C:\\x"), "C:\\x");
}

// Bytes that are not valid UTF-8 become U+FFFD, the bytes EF BF BD. A sequence that is cut short
// gives one replacement for all its bytes, while the three bytes of an encoded surrogate give
// three.
TEST(PathText, SlashFormAndLossyConversion) {
  EXPECT_EQ(slash_path_string("a\\b\\c.oxs"), "a/b/c.oxs");
  EXPECT_EQ(lossy_text("ok \xC3\xA9"), "ok \xC3\xA9");
  // The literals are split because a hex escape takes in all hex digits that follow it, and "b"
  // would become part of the escape.
  EXPECT_EQ(lossy_text("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_text("\xE2\x82" "x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(lossy_text("x\xF0\x9F\x98"), "x\xEF\xBF\xBD");                       // cut off by the end
  EXPECT_EQ(lossy_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(slash_path_string("d\\\xFF.oxs"), "d/\xEF\xBF\xBD.oxs");
}

TEST(PathText, FileNames) {
  struct Case {
    const char* path;
    PathSyntax syntax;
    const char* name;  // null: none
  };
  // A trailing separator or "." is skipped, so "C:\a\" is named "a". A path that ends in "..", a
  // root or a bare drive has no name.
  const Case cases[] = {
      {"C:\\a\\rose.oxs", W, "rose.oxs"}, {"C:\\a\\", W, "a"},  {"C:\\", W, nullptr},
      {"C:", W, nullptr},                 {"a\\..", W, nullptr}, {"", W, nullptr},
      {"/x/y.oxs", P, "y.oxs"},            {"/", P, nullptr},    {"a/.", P, "a"},
  };
  for (const Case& c : cases) {
    const auto name = path_file_name(c.path, c.syntax);
    // The null case is handled first, since comparing a string with a null pointer is not allowed.
    if (c.name == nullptr) {
      EXPECT_FALSE(name.has_value()) << c.path;
    } else {
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

TEST(PathJoin, FollowsThePlatformJoin) {
  struct Case {
    const char* base;
    const char* addition;
    PathSyntax syntax;
    const char* joined;
  };
  // An absolute addition replaces the base. One with a root but no drive keeps the base's drive,
  // so "C:\a" with "\r" gives "C:\r". Nothing is inserted after a bare "C:", because "C:\x" would
  // mean another place than "C:x".
  const Case cases[] = {
      {"C:\\a", "b", W, "C:\\a\\b"},   {"C:\\a\\", "b", W, "C:\\a\\b"}, {"C:", "x", W, "C:x"},
      {"C:\\a", "\\r", W, "C:\\r"},    {"C:\\a", "D:\\x", W, "D:\\x"},  {"C:\\a", "D:x", W, "D:x"},
      {"/a", "b", P, "/a/b"},          {"/a", "/b", P, "/b"},           {"", "b", P, "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.base, c.addition, c.syntax), c.joined) << c.base << " + " << c.addition;
}

TEST(PathRelativeTo, StoresPathsInsideTheBaseRelatively) {
  struct Case {
    const char* path;
    const char* base;
    PathSyntax syntax;
    const char* stored;
  };
  // The comparison goes by whole components, which is why "C:\dd" is not inside "C:\d". Names must
  // match in case, though the drive letter need not, and a verbatim path still matches a plain
  // base. A path outside the base comes back as it was, backslashes included, and the base itself
  // becomes an empty text.
  const Case cases[] = {
      {"C:\\d\\library\\x.oxs", "C:\\d", W, "library/x.oxs"},
      {"\\\\?\\C:\\d\\library\\x.oxs", "C:\\d", W, "library/x.oxs"},
      {"c:\\d\\x.oxs", "C:\\d", W, "x.oxs"},
      {"C:\\d\\.\\library\\\\x.oxs", "C:\\d\\", W, "library//x.oxs"},
      {"C:\\d", "C:\\d", W, ""},
      {"", "C:\\d", W, ""},
      {"D:\\e\\x.oxs", "C:\\d", W, "D:\\e\\x.oxs"},
      {"C:\\D\\x.oxs", "C:\\d", W, "C:\\D\\x.oxs"},
      {"C:\\dd\\x.oxs", "C:\\d", W, "C:\\dd\\x.oxs"},
      {"/home/u/.velmorin/library/x.oxs", "/home/u/.velmorin", P, "library/x.oxs"},
      {"/elsewhere/x.oxs", "/home/u/.velmorin", P, "/elsewhere/x.oxs"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_relative_to(c.path, c.base, c.syntax), c.stored) << c.path;
}

// The path through the link does not start with the real folder's text, so comparing the texts
// fails. It becomes relative once the link has been resolved on disk.
TEST(PathRelativeTo, FallsBackToCanonicalPathsOnTheHost) {
  if (kHostPathSyntax != PathSyntax::posix) GTEST_SKIP();
  test_support::ScratchDir tmp;
  const auto real = tmp.path() / "real";
  std::filesystem::create_directories(real / "library");
  test_support::write_file(real / "library" / "x.oxs", "x");
  std::filesystem::create_directory_symlink(real, tmp.path() / "link");
  const std::string through_link = (tmp.path() / "link" / "library" / "x.oxs").string();
  EXPECT_EQ(path_relative_to(through_link, real.string()), "library/x.oxs");
  // A path that does not exist cannot be canonicalised and comes back as given.
  const std::string missing = (tmp.path() / "link" / "nothing.oxs").string();
  EXPECT_EQ(path_relative_to(missing, real.string()), missing);
}

TEST(RelativePathBetween, WalksUpFromTheBase) {
  struct Case {
    const char* path;
    const char* base;
    PathSyntax syntax;
    const char* relative;  // null: none
  };
  // In the first row both paths share "C:\a"; one step up leaves "d", and "b/c.jpg" leads down
  // again. Equal paths give "." and not an empty text. There is no answer when the prefixes differ
  // or when one path is absolute and the other is not.
  const Case cases[] = {
      {"C:\\a\\b\\c.jpg", "C:\\a\\d", W, "../b/c.jpg"},
      {"C:\\a\\b\\c.jpg", "C:\\a\\b", W, "c.jpg"},
      {"C:\\a\\b", "C:\\a\\b", W, "."},
      {"c:\\a\\b", "C:\\a", W, "b"},
      {"D:\\a", "C:\\a", W, nullptr},
      {"a\\b", "C:\\a", W, nullptr},
      {"\\\\?\\C:\\a", "C:\\a", W, nullptr},
      {"\\\\srv\\sh\\a\\b", "\\\\srv\\sh\\c", W, "../a/b"},
      {"/x/y/z", "/x/q/r", P, "../../y/z"},
      {"/", "/", P, "."},
  };
  for (const Case& c : cases) {
    const auto relative = relative_path_between(c.path, c.base, c.syntax);
    if (c.relative == nullptr) {
      EXPECT_FALSE(relative.has_value()) << c.path;
    } else {
      EXPECT_EQ(relative, c.relative) << c.path;
    }
  }
}

TEST(ResolveStoredPath, JoinsRelativeTextsLexically) {
  struct Case {
    const char* stored;
    const char* base;
    PathSyntax syntax;
    const char* resolved;
  };
  // The ".." parts are worked off in the text without asking the disk, so "../x" against "C:\a"
  // gives "C:\x" even if neither exists. Under POSIX surplus ".." parts stop at the root. An
  // absolute stored path ignores the base, and an empty one stays empty instead of turning into
  // the base.
  const Case cases[] = {
      {"library/x.oxs", "C:\\Users\\u\\AppData\\Roaming\\app", W,
       "C:\\Users\\u\\AppData\\Roaming\\app\\library\\x.oxs"},
      {"../x", "C:\\a", W, "C:\\x"},
      {"../../x", "C:\\a", W, "C:x"},
      {"../../../x", "C:\\a", W, "C:x"},
      {"./a/./b", "C:\\d", W, "C:\\d\\a\\b"},
      {"D:\\x\\y", "C:\\a", W, "D:\\x\\y"},
      {"\\\\?\\rel", "C:\\a", W, "\\\\?\\rel"},
      {"\\top", "C:\\a", W, "C:\\top"},
      {"", "C:\\a", W, ""},
      {"x", "\\\\srv\\sh", W, "\\\\srv\\sh\\x"},
      {"library/x.oxs", "/home/u/.velmorin", P, "/home/u/.velmorin/library/x.oxs"},
      {"../../../x", "/a", P, "/x"},
      {"/abs/x", "/a", P, "/abs/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_stored_path(c.stored, c.base, c.syntax), c.resolved) << c.stored;
}

TEST(RelinkMissingFile, FindsAMovedFileByNameInTheFolder) {
  test_support::ScratchDir tmp;
  const auto library = tmp.path() / "library";
  // Creates the library and, inside it, a folder whose name looks like a chart, for the check
  // below that a folder of the right name is accepted too.
  std::filesystem::create_directories(library / "folder.oxs");
  test_support::write_file(library / "moved.oxs", "x");
  test_support::write_file(tmp.path() / "here.oxs", "x");
  const std::string lib = library.string();
  EXPECT_FALSE(relink_missing_file("", lib));
  // A path that still exists needs no new place, so nothing is returned.
  EXPECT_FALSE(relink_missing_file((tmp.path() / "here.oxs").string(), lib));
  // The file is gone from "old", but one with the same name lies in the library, and that path is
  // returned.
  EXPECT_EQ(relink_missing_file((tmp.path() / "old" / "moved.oxs").string(), lib), (library / "moved.oxs").string());
  EXPECT_EQ(relink_missing_file((tmp.path() / "folder.oxs").string(), lib), (library / "folder.oxs").string());
  EXPECT_FALSE(relink_missing_file((tmp.path() / "old" / "absent.oxs").string(), lib));
  EXPECT_FALSE(relink_missing_file((library / "gone.oxs").string(), lib));
  // A path ending in ".." has no file name to look for.
  EXPECT_FALSE(relink_missing_file((tmp.path() / "old" / "..").string(), lib));
}

}  // namespace
}  // namespace velmorin
