// The listing kept between steps: it counts only for the very archive file it was taken
// from, only from a directory no one else can write, and anything odd is a miss (the
// lister decides then).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "cmd/listing_cache.h"
#include "fixtures/scratch_dir.h"
#include "posix/run_notes.h"

namespace {

// Stores a listing for an archive, changes the archive or the stored entry, and reads it back to
// see whether it still counts; then checks which directory PrivateDirectory gives for various
// environments, modes and owners. StoreListing is handed the archive's identity with the names,
// and Hit takes the identity anew, so a test must store before it changes anything. The archives
// are short texts, since just their identity matters. These names are the shared payload: spaces,
// a byte above ASCII and a carriage return must all survive the entry's line format.
const std::set<std::string> kNames = {"Shelvus/CAT1.DTA", "Shelvus/- odd \x84 name\r", "./-g/X"};

// Truncates in place, so an existing file keeps its inode. The stream closes at the end of the
// statement, so the text is written out before the next step takes an identity.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects rather than asserts, because a fatal gtest assertion cannot be used in a function that
// returns a value.
cmd::ArchiveIdentity Identity(const std::string& path) {
  cmd::ArchiveIdentity id;
  EXPECT_TRUE(cmd::IdentityOf(path, id)) << path;
  return id;
}

// Takes the archive's identity as it is now, not as it was when stored. A hit that brings back
// names other than kNames fails the test too, whatever the caller expects.
bool Hit(const std::string& entry, const std::string& archive, std::string_view word = "pkzip") {
  std::set<std::string> names;
  bool hit = cmd::ReadListing(entry, word, Identity(archive), names);
  EXPECT_TRUE(!hit || names == kNames) << entry;
  return hit;
}

struct ChangeCase {
  const char* What;
  std::function<void(const std::string& archive)> Change;
  bool Hit;
};

// ARCHIVE-1 and ARCHIVE-2 are both 9 bytes long, so a rewrite is told by the times alone. Changing
// the mode or adding a link leaves size and modification time as they are but moves the change
// time, and that is enough for a miss.
TEST(ListingCache, CountsOnlyForTheArchiveFileItListed) {
  const ChangeCase cases[] = {
      {"untouched", [](const std::string&) {}, true},
      {"read", [](const std::string& a) { Read(a); }, true},
      {"a byte appended", [](const std::string& a) { std::ofstream(a, std::ios::app) << "x"; },
       false},
      {"rewritten, same size", [](const std::string& a) { Write(a, "ARCHIVE-2"); }, false},
      {"rewritten, same size, times put back",
       [](const std::string& a) {
         struct stat st;
         stat(a.c_str(), &st);
         Write(a, "ARCHIVE-2");
         timespec times[2] = {st.st_atim, st.st_mtim};
         // Puts the modification time back but itself moves the change time, which cannot be set
         // this way; that is what still gives the rewrite away.
         utimensat(AT_FDCWD, a.c_str(), times, 0);
       },
       false},
      {"mode changed", [](const std::string& a) { chmod(a.c_str(), 0600); }, false},
      {"replaced by a copy",
       [](const std::string& a) {
         // Renaming a copy over the archive keeps path and contents but brings another inode.
         Write(a + ".new", Read(a));
         rename((a + ".new").c_str(), a.c_str());
       },
       false},
      {"a second link made", [](const std::string& a) { link(a.c_str(), (a + ".2").c_str()); },
       false},
  };
  for (const ChangeCase& c : cases) {
    fixture::ScratchDir dir;
    std::string archive = dir / "Kestro.ZIP", entry = dir / "entry";
    Write(archive, "ARCHIVE-1");
    cmd::StoreListing(entry, "pkzip", Identity(archive), kNames);
    c.Change(archive);
    EXPECT_EQ(Hit(entry, archive), c.Hit) << c.What;
  }
}

TEST(ListingCache, EveryFieldOfTheIdentityAndTheCommandCount) {
  fixture::ScratchDir dir;
  std::string entry = dir / "entry";
  cmd::ArchiveIdentity stored = {11, 22, 33, {44, 55}, {66, 77}};
  cmd::StoreListing(entry, "pkzip", stored, kNames);
  // The order matters: indexes 5 and 6 have to stay the two parts of Changed, because the check
  // with i >= 5 below relies on it.
  const std::function<void(cmd::ArchiveIdentity&)> changes[] = {
      [](cmd::ArchiveIdentity& i) { i.Device++; },
      [](cmd::ArchiveIdentity& i) { i.Inode++; },
      [](cmd::ArchiveIdentity& i) { i.Size++; },
      [](cmd::ArchiveIdentity& i) { i.Modified.tv_sec++; },
      [](cmd::ArchiveIdentity& i) { i.Modified.tv_nsec++; },
      [](cmd::ArchiveIdentity& i) { i.Changed.tv_sec++; },
      [](cmd::ArchiveIdentity& i) { i.Changed.tv_nsec++; },
  };
  std::set<std::string> names;
  ASSERT_TRUE(cmd::ReadListing(entry, "pkzip", stored, names));
  EXPECT_EQ(names, kNames);
  EXPECT_FALSE(cmd::ReadListing(entry, "arj", stored, names));
  for (size_t i = 0; i < std::size(changes); i++) {
    cmd::ArchiveIdentity other = stored;
    changes[i](other);
    EXPECT_FALSE(cmd::ReadListing(entry, "pkzip", other, names)) << "field " << i;
    EXPECT_FALSE(cmd::SameIdentity(stored, other)) << "field " << i;
    // Only the change time may move while the contents stay the same file's.
    EXPECT_EQ(cmd::SameContents(stored, other), i >= 5) << "field " << i;
  }
}

TEST(ListingCache, ADamagedEntryIsAMiss) {
  fixture::ScratchDir dir;
  std::string archive = dir / "Kestro.ZIP", entry = dir / "entry";
  Write(archive, "ARCHIVE-1");
  cmd::StoreListing(entry, "pkzip", Identity(archive), kNames);
  const std::string good = Read(entry);
  const std::string header = good.substr(0, good.find('\n') + 1);
  ASSERT_TRUE(Hit(entry, archive));
  struct Case {
    const char* What;
    std::string Text;
  };
  // A name's line holds the size, the time, the file's identity and, last, the name. The version
  // case keeps the header from the space behind its 2 onward and puts a 1 before it. One odd line
  // loses the whole entry, even with good lines after it.
  const Case cases[] = {
      {"empty", ""},
      {"cut in the header", header.substr(0, header.size() / 2)},
      {"header without its line break", header.substr(0, header.size() - 1)},
      {"last name without its line break", good.substr(0, good.size() - 1)},
      {"an empty line", header + "\n" + good.substr(header.size())},
      {"another version", "kestrova-cmd listing 1" + good.substr(header.find(" 2 ") + 2)},
      {"a line without its stamps", header + "Shelvus/CAT1.DTA\n"},
      {"a stamp that is no number", header + "12 x - Shelvus/CAT1.DTA\n"},
      {"a file's identity cut short", header + "12 20200102030406 1:2:3 Shelvus/CAT1.DTA\n"},
      {"garbage",
       "\x7f"
       "ELF\x02\x01\x01"},
  };
  for (const Case& c : cases) {
    Write(entry, c.Text);
    EXPECT_FALSE(Hit(entry, archive)) << c.What;
  }
  // The same bytes written back hit again, so rewriting the entry was not what made it miss.
  Write(entry, good);
  EXPECT_TRUE(Hit(entry, archive));
  // Not a file of its own: a link to a good entry, a directory.
  unlink(entry.c_str());
  Write(dir / "elsewhere", good);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), entry.c_str()), 0);
  EXPECT_FALSE(Hit(entry, archive)) << "a symbolic link";
  unlink(entry.c_str());
  mkdir(entry.c_str(), 0700);
  EXPECT_FALSE(Hit(entry, archive)) << "a directory";
}

// What an entry knows of each name besides the name comes back as it was stored, all of
// it or only the names asked for; an entry of another archive file is read only when
// that is asked for, and says so.
TEST(ListingCache, StampsComeBackAsStored) {
  fixture::ScratchDir dir;
  std::string archive = dir / "Kestro.ZIP", entry = dir / "entry";
  Write(archive, "ARCHIVE-1");
  // One of the three names gets no stamp, to show that it comes back with Size -1 instead of being
  // dropped.
  const cmd::EntryStamps stamps = {
      {"Shelvus/CAT1.DTA", {12, 20200102030406, {5, 6, 12, {1577934246, 500}, {1577934247, 9}}}},
      {"./-g/X", {0, 19800101000000, {0, 0, -1, {}, {}}}},  // no file known
  };
  cmd::StoreListing(entry, "pkzip", Identity(archive), kNames, stamps);
  std::set<std::string> names;
  cmd::EntryStamps got;
  ASSERT_TRUE(cmd::ReadListing(entry, "pkzip", Identity(archive), names, &got));
  EXPECT_EQ(names, kNames);
  // Counted before the lookups, because got[name] would add an absent name and so hide the loss.
  ASSERT_EQ(got.size(), kNames.size());
  for (const auto& [name, want] : stamps) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got[name].Size, want.Size);
    EXPECT_EQ(got[name].Time, want.Time);
    EXPECT_EQ(got[name].File.Size, want.File.Size);
    if (want.File.Size >= 0) {
      EXPECT_TRUE(cmd::SameIdentity(got[name].File, want.File));
    }
  }
  EXPECT_EQ(got["Shelvus/- odd \x84 name\r"].Size, -1);  // stored without a stamp

  // For ReadStamps the keys are the question: it fills the names already there and adds none, so
  // the size stays 2 though the entry holds three.
  cmd::EntryStamps wanted = {{"Shelvus/CAT1.DTA", {}}, {"Shelvus/CAT9.DTA", {}}};
  ASSERT_TRUE(cmd::ReadStamps(entry, "pkzip", Identity(archive), wanted));
  EXPECT_EQ(wanted.size(), 2u);
  EXPECT_EQ(wanted["Shelvus/CAT1.DTA"].Time, 20200102030406);
  EXPECT_EQ(wanted["Shelvus/CAT9.DTA"].Size, -1);  // not in the entry

  cmd::ArchiveIdentity other = Identity(archive);
  other.Changed.tv_nsec++;
  // Starts true, so the false below must have been written by ReadListing. Handing in this pointer
  // is what lets an entry with another identity be read; the archiver's word still has to match.
  bool same = true;
  EXPECT_FALSE(cmd::ReadStamps(entry, "pkzip", other, wanted));
  EXPECT_FALSE(cmd::ReadListing(entry, "pkzip", other, names, &got));
  ASSERT_TRUE(cmd::ReadListing(entry, "pkzip", other, names, &got, &same));
  EXPECT_FALSE(same);
  EXPECT_EQ(got["Shelvus/CAT1.DTA"].Size, 12);
  EXPECT_FALSE(cmd::ReadListing(entry, "arj", other, names, &got, &same));
}

TEST(ListingCache, ANameWithALineBreakRemovesTheEntry) {
  fixture::ScratchDir dir;
  std::string archive = dir / "Kestro.ZIP", entry = dir / "entry";
  Write(archive, "ARCHIVE-1");
  cmd::StoreListing(entry, "pkzip", Identity(archive), kNames);
  ASSERT_TRUE(Hit(entry, archive));
  // A line break inside a name would split it over two lines of the entry. Storing such a set
  // therefore leaves no entry at all, not even the good one from before.
  std::set<std::string> withBreak = kNames;
  withBreak.insert("Shelvus/two\nlines");
  cmd::StoreListing(entry, "pkzip", Identity(archive), withBreak);
  EXPECT_FALSE(Hit(entry, archive));
  // Nothing is left beside it either.
  EXPECT_EQ(access(entry.c_str(), F_OK), -1);
  // The one file left is the archive itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1);
}

// Sets the three variables for one case and puts them back afterwards.
struct Environment {
  // An empty optional marks a variable that was unset, so it is unset again instead of being set
  // to an empty text.
  std::optional<std::string> Saved[3];
  // Saved, these names and the arguments of Set go by the same index. Inside this struct the name
  // hides the set of listing names above.
  static constexpr const char* kNames[3] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  Environment() {
    for (int i = 0; i < 3; i++)
      if (const char* v = std::getenv(kNames[i])) Saved[i] = v;
  }
  // Being a destructor, it also runs when GTEST_SKIP or a failed assertion leaves a test early, so
  // later tests see the real environment.
  ~Environment() {
    for (int i = 0; i < 3; i++)
      Saved[i] ? setenv(kNames[i], Saved[i]->c_str(), 1) : unsetenv(kNames[i]);
  }
  void Set(const char* runtime, const char* cache, const char* home) {
    const char* values[3] = {runtime, cache, home};
    for (int i = 0; i < 3; i++) values[i] ? setenv(kNames[i], values[i], 1) : unsetenv(kNames[i]);
  }
};

// The first usable variable settles the choice: the runtime directory, then the cache home, then
// .cache under HOME. A relative value is passed over, but a runtime directory that is absent, or a
// kestrova in it with the wrong mode or kind, gives an empty result with no try at the next
// variable.
TEST(PrivateDirectory, OnlyAPrivateDirectoryOfTheUser) {
  struct Case {
    const char* What;
    const char* Runtime;  // relative to the scratch directory, as are the others
    const char* Cache;
    const char* Home;
    std::function<void(const std::string& scratch)> Before;
    const char* Expected;  // empty: none
  };
  auto none = [](const std::string&) {};
  const Case cases[] = {
      {"runtime dir", "run", "cache", "home", none, "run/kestrova"},
      {"cache home", nullptr, "cache", "home", none, "cache/kestrova"},
      {"home", nullptr, nullptr, "home", none, "home/.cache/kestrova"},
      {"nothing set", nullptr, nullptr, nullptr, none, ""},
      {"a relative runtime dir is ignored", "=run", "cache", "home", none, "cache/kestrova"},
      {"a runtime dir is not made", "gone", "cache", "home", none, ""},
      {"readable by others", "run", "cache", "home",
       [](const std::string& s) { mkdir((s + "/run/kestrova").c_str(), 0755); }, ""},
      {"searchable by the group", "run", "cache", "home",
       [](const std::string& s) {
         mkdir((s + "/run/kestrova").c_str(), 0700);
         // Unlike mkdir's mode, chmod's is not cut by the umask, so the group's bit is set for
         // certain.
         chmod((s + "/run/kestrova").c_str(), 0710);
       },
       ""},
      {"a symbolic link to a private dir", "run", "cache", "home",
       [](const std::string& s) {
         mkdir((s + "/private").c_str(), 0700);
         symlink((s + "/private").c_str(), (s + "/run/kestrova").c_str());
       },
       ""},
      {"a file", "run", "cache", "home",
       [](const std::string& s) { Write(s + "/run/kestrova", ""); }, ""},
      {"already there, private", "run", "cache", "home",
       [](const std::string& s) { mkdir((s + "/run/kestrova").c_str(), 0700); }, "run/kestrova"},
  };
  for (const Case& c : cases) {
    fixture::ScratchDir scratch;
    mkdir((scratch / "run").c_str(), 0700);
    mkdir((scratch / "cache").c_str(), 0700);
    mkdir((scratch / "home").c_str(), 0700);
    c.Before(scratch.Path);
    auto full = [&](const char* p) -> std::optional<std::string> {
      if (p == nullptr) return std::nullopt;
      // A leading = passes the rest as it stands, which is how =run becomes the relative path run.
      return p[0] == '=' ? std::string(p + 1) : scratch / p;
    };
    auto r = full(c.Runtime), h = full(c.Cache), m = full(c.Home);
    Environment env;
    env.Set(r ? r->c_str() : nullptr, h ? h->c_str() : nullptr, m ? m->c_str() : nullptr);
    std::string expected = c.Expected[0] ? scratch / c.Expected : "";
    EXPECT_EQ(posix::PrivateDirectory(), expected) << c.What;
    struct stat st;
    if (!expected.empty() && stat(expected.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.What;
    }
  }
}

TEST(PrivateDirectory, NotOneOfAnotherUser) {
  fixture::ScratchDir scratch;
  std::string dir = scratch / "kestrova";
  mkdir(dir.c_str(), 0700);
  // Giving a directory away takes privilege, so an ordinary user skips this test. Its mode is
  // 0700, which leaves the owner as the one thing wrong.
  if (chown(dir.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "cannot give a directory to another user here";
  Environment env;
  env.Set(scratch.Path.c_str(), nullptr, nullptr);
  EXPECT_EQ(posix::PrivateDirectory(), "");
}

// A root run with another user's environment (sudo -E, su -m) makes nothing in that
// user's directories, and keeps no listing.
TEST(PrivateDirectory, NothingMadeInAnotherUsersHome) {
  // Owned is given away after Made is built, and nothing below it changes hands. In the third case
  // kestrova belongs to the user and still does not count, because its parent .cache is another's.
  struct {
    const char* What;
    const char* Owned;  // given to another user
    const char* Made;   // made before, as the user's own
    const char* Runtime;
    const char* Cache;
    const char* Home;
  } cases[] = {
      {"HOME without .cache", "home", "", nullptr, nullptr, "home"},
      {"HOME's .cache", "home/.cache", "home/.cache", nullptr, nullptr, "home"},
      {"HOME's .cache/kestrova", "home/.cache", "home/.cache/kestrova", nullptr, nullptr, "home"},
      {"a missing cache home", "cache", "", nullptr, "cache/c", "home"},
      {"the runtime dir", "run", "", "run", "cache", "home"},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir scratch;
    for (const char* d : {"run", "cache", "home"}) mkdir((scratch / d).c_str(), 0700);
    std::string made = c.Made;
    // Makes each level in turn: home/.cache/kestrova gives home, home/.cache and then the whole
    // path, when find returns npos and substr takes everything. mkdir fails on a level that
    // exists, which does no harm.
    for (size_t at = 0; !made.empty() && at != std::string::npos;) {
      at = made.find('/', at + 1);
      mkdir((scratch / made.substr(0, at).c_str()).c_str(), 0700);
    }
    if (chown((scratch / c.Owned).c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
      GTEST_SKIP() << "cannot give a directory to another user here";
    auto full = [&](const char* p) { return p == nullptr ? std::string() : scratch / p; };
    std::string r = full(c.Runtime), h = full(c.Cache), m = full(c.Home);
    Environment env;
    env.Set(c.Runtime ? r.c_str() : nullptr, c.Cache ? h.c_str() : nullptr,
            c.Home ? m.c_str() : nullptr);
    EXPECT_EQ(posix::PrivateDirectory(), "") << c.What;
    struct stat st;
    for (const char* p : {"home/.cache", "cache/c", "run/kestrova", "cache/kestrova"}) {
      // Paths the case made itself are skipped: a Made of home/.cache/kestrova begins with
      // home/.cache. For the others lstat must fail, and it would notice a dangling link as well.
      if (made.rfind(p, 0) != 0) {
        EXPECT_NE(lstat((scratch / p).c_str(), &st), 0) << c.What << ": made " << p;
      }
    }
  }
}

// Whatever lies where an entry should be is a miss at once: a FIFO (nobody writes it),
// a directory, a device.
TEST(ListingCache, AnythingButARegularFileIsAMissAtOnce) {
  fixture::ScratchDir scratch;
  std::string archive = scratch / "K.ZIP";
  Write(archive, "zip");
  std::string fifo = scratch / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, so a reader that did so would hang the
  // test here. Likewise /dev/zero would never come to an end.
  EXPECT_FALSE(Hit(fifo, archive));
  EXPECT_FALSE(Hit(scratch.Path, archive));
  EXPECT_FALSE(Hit("/dev/zero", archive));
}

// The name depends on the whole path with case kept, so BackUp and Backup get separate entries. It
// lies directly in the given directory: the search from index 3, just past /d/, finds no further
// slash.
TEST(ListingCacheFile, OneEntryPerArchivePath) {
  std::string a = cmd::ListingCacheFile("/d", "/g/BackUp/Kestro.ZIP");
  EXPECT_EQ(a, cmd::ListingCacheFile("/d", "/g/BackUp/Kestro.ZIP"));
  EXPECT_NE(a, cmd::ListingCacheFile("/d", "/g/BackUp/Kestro.ARJ"));
  EXPECT_NE(a, cmd::ListingCacheFile("/d", "/g/Backup/Kestro.ZIP"));
  EXPECT_EQ(a.rfind("/d/", 0), 0u);
  EXPECT_EQ(a.find('/', 3), std::string::npos);
}

}  // namespace
