// Folders and many files at once: -r, -j, -P, import --files and diff, and the progress line
// that only a terminal sees.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "run_cli.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

std::string png(const std::string& value) { return png_with({text("Title", value)}); }

// A PNG whose text chunk's CRC is wrong: found by the walk, refused by the read.
std::string damaged_png() {
    return signature() + ihdr() + chunk_with_crc("tEXt", std::string("Title\0x", 7), 1) + idat() + iend();
}

std::string title_line(const std::string& file, const std::string& value) {
    return "{\"file\": \"" + file + "\", \"key\": \"Title\", \"value\": \"" + value + "\"}\n";
}

class Folders : public ::testing::Test {
protected:
    Outcome cli(std::vector<std::string> args, const std::string& input = "") {
        return run_cli(dir, std::move(args), input);
    }
    void put(const std::string& relative, std::string_view bytes) {
        fs::create_directories(fs::path(dir.file(relative)).parent_path());
        write_file(dir.file(relative), bytes);
    }
    // Folder `tree`: PNGs at names that sort differently by path than folder by folder, files
    // that are not PNGs, links, and a damaged PNG between good ones.
    void make_tree() {
        put("tree/b.png", png("b"));
        put("tree/a/z.png", png("a/z"));
        put("tree/a-c/x.png", png("a-c/x"));  // '-' sorts before '/'
        put("tree/a/sub/deep/y.png", png("deep"));
        put("tree/Upper.png", png("Upper"));  // bytewise: capitals first
        put("tree/named-like.txt", png("not by its name"));
        put("tree/c.png", "not a PNG at all");
        put("tree/empty.png", "");
        put("tree/m-damaged.png", damaged_png());
        fs::create_symlink("b.png", dir.file("tree/link.png"));
        fs::create_symlink("..", dir.file("tree/a/up"));  // a loop, were links followed
        fs::create_directory(dir.file("elsewhere"));
        put("elsewhere/far.png", png("far"));
        fs::create_symlink("../elsewhere", dir.file("tree/linked-folder"));
    }

    TempDir dir;
};

TEST_F(Folders, RecursionOrderAndSkips) {
    make_tree();
    const std::string in_order = title_line("tree/Upper.png", "Upper") + title_line("tree/a-c/x.png", "a-c/x") +
                                 title_line("tree/a/sub/deep/y.png", "deep") + title_line("tree/a/z.png", "a/z") +
                                 title_line("tree/b.png", "b");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        const char* in_err;  // "" for none
    };
    const Case cases[] = {
        // Everything that starts like a PNG, whatever its name; the damaged one reported.
        {{"list", "-r", "tree"}, 1, in_order + title_line("tree/named-like.txt", "not by its name"),
         "tree/m-damaged.png"},
        // A folder operand named through a link is followed; a trailing slash changes nothing.
        {{"list", "-r", "tree/linked-folder/", "elsewhere"}, 0,
         title_line("tree/linked-folder/far.png", "far") + title_line("elsewhere/far.png", "far"), ""},
        // Operands in the order given; a named link and a named non-PNG are taken as named.
        {{"list", "--recursive", "tree/link.png", "tree/a", "tree/c.png"}, 1,
         title_line("tree/link.png", "b") + title_line("tree/a/sub/deep/y.png", "deep") +
             title_line("tree/a/z.png", "a/z"),
         "tree/c.png is not a PNG image"},
        // Without -r a folder is an operand like any other, and cannot be read as a PNG.
        {{"list", "tree/b.png", "tree"}, 1, title_line("tree/b.png", "b"), "tree is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        if (*c.in_err) {
            EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }

    // strip -r rewrites the PNGs, and touches nothing else, links included.
    const std::string c_bytes = read_file(dir.file("tree/c.png"));
    const Outcome strip = cli({"strip", "-r", "tree"});
    EXPECT_EQ(strip.status, 1);
    EXPECT_NE(strip.err.find("tree/m-damaged.png"), std::string::npos) << strip.err;
    EXPECT_EQ(cli({"list", "-r", "tree", "elsewhere"}).out, title_line("elsewhere/far.png", "far"));
    EXPECT_EQ(read_file(dir.file("tree/c.png")), c_bytes);
    EXPECT_TRUE(fs::is_symlink(dir.file("tree/link.png")));
}

TEST_F(Folders, UnreadableFolderIsReportedAndTheRestGoOn) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    put("tree/a.png", png("a"));
    put("tree/locked/x.png", png("x"));
    put("tree/z.png", png("z"));
    ::chmod(dir.file("tree/locked").c_str(), 0);
    const Outcome run = cli({"list", "-r", "tree"});
    ::chmod(dir.file("tree/locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, title_line("tree/a.png", "a") + title_line("tree/z.png", "z"));
    EXPECT_EQ(run.err, "pelloran-cli: cannot read the folder tree/locked: Permission denied\n");
}

TEST_F(Folders, ManyJobsPrintWhatOneJobPrints) {
    // Enough files, some failing, that threads finish out of order.
    for (int i = 0; i < 60; ++i) {
        const std::string name = "tree/" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".png";
        put(name, i % 13 == 5 ? damaged_png() : png(std::string(static_cast<std::size_t>(i) * 97, 'v')));
        put("other/" + name.substr(5), png(i % 3 == 0 ? "changed" : std::string(static_cast<std::size_t>(i) * 97, 'v')));
    }
    // The copy's entries, but the files of one folder are not there.
    std::string dump = cli({"list", "-r", "tree"}).out;
    for (std::size_t at = 0; (at = dump.find("\"tree/", at)) != std::string::npos;)
        dump.replace(at, 6, dump.compare(at + 6, 2, "2/") == 0 ? "\"gone/" : "\"copy/");
    const std::vector<std::vector<std::string>> commands = {
        {"list", "-r", "tree", "other"},
        {"diff", "-r", "tree", "other"},
        {"strip", "-r", "copy", "--keep", "Nothing"},
        {"import", "--files"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        Outcome runs[2];
        std::string files[2];
        for (int k = 0; k < 2; ++k) {
            fs::remove_all(dir.file("copy"));
            fs::copy(dir.file("tree"), dir.file("copy"), fs::copy_options::recursive);
            std::vector<std::string> args = command;
            args.insert(args.end(), {"-j", k == 0 ? "1" : "8"});
            runs[k] = cli(args, command[0] == "import" ? dump : "");
            files[k] = cli({"list", "-r", "copy"}).out;
        }
        EXPECT_NE(runs[0].status, 0);
        EXPECT_NE(runs[0].err, "");
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(files[1], files[0]);
    }
}

TEST_F(Folders, PreserveTimeKeepsTheModificationTimeToTheNanosecond) {
    put("a.png", png("a"));
    put("b.png", png("b"));
    const std::string dump = "{\"file\": \"a.png\", \"key\": \"K\", \"value\": \"v\"}\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {{"set", "-P", "a.png", "Title", "new"}, ""},
        {{"delete", "a.png", "Title", "--preserve-time"}, ""},
        {{"copy", "-P", "b.png", "a.png"}, ""},
        {{"strip", "-P", "a.png"}, ""},
        {{"strip", "-rP", "."}, ""},
        {{"import", "-P", "a.png"}, "{\"key\": \"K\", \"value\": \"v\"}\n"},
        {{"import", "--files", "-P"}, dump},
    };
    const timespec then[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        write_file(dir.file("a.png"), png("a"));
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a.png").c_str(), then, 0), 0);
        const Outcome run = cli(c.args, c.input);
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat after {};
        ASSERT_EQ(::stat(dir.file("a.png").c_str(), &after), 0);
        EXPECT_NE(read_file(dir.file("a.png")), png("a"));  // it was rewritten
        EXPECT_EQ(after.st_mtim.tv_sec, then[1].tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, then[1].tv_nsec);
    }
    // Without -P the save takes the time of the save.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a.png").c_str(), then, 0), 0);
    ASSERT_EQ(cli({"set", "a.png", "Title", "again"}).status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("a.png").c_str(), &after), 0);
    EXPECT_GT(after.st_mtim.tv_sec, then[1].tv_sec);
}

TEST_F(Folders, ImportFiles) {
    put("a.png", png("a"));
    put("sub/b.png", png("b"));
    const std::string a_bytes = read_file(dir.file("a.png"));
    const std::string b_bytes = read_file(dir.file("sub/b.png"));
    const auto line = [](const std::string& file, const std::string& key, const std::string& value) {
        return "{\"file\": \"" + file + "\", \"key\": \"" + key + "\", \"value\": \"" + value + "\"}\n";
    };
    // A file named in the dump that is not there fails alone; the others get their entries.
    const Outcome run = cli({"import", "--files"}, line("a.png", "K", "1") + line("gone.png", "K", "2") +
                                                       line("sub/b.png", "K", "3") + line("a.png", "L", "4"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("pelloran-cli: cannot open gone.png", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("gone.png")));
    EXPECT_EQ(cli({"list", "a.png", "sub/b.png"}).out,
              line("a.png", "K", "1") + line("a.png", "L", "4") + line("sub/b.png", "K", "3"));

    // A fault in the dump itself writes nothing at all.
    write_file(dir.file("a.png"), a_bytes);
    write_file(dir.file("sub/b.png"), b_bytes);
    struct Case {
        std::string input;
        const char* err;
    };
    const Case refused[] = {
        {"", "pelloran-cli: nothing on standard input, so no entries to import; to remove every entry on purpose, "
             "use: pelloran-cli strip FILE\n"},
        {line("a.png", "K", "1") + "{\"key\": \"K\", \"value\": \"2\"}\n",
         "pelloran-cli: line 2 of standard input: no \"file\" member\n"},
        {line("a.png", "K", "1") + line("sub/b.png", "K", "2") + line("a.png", "K", "3"),
         "pelloran-cli: line 3 of standard input: the key \"K\" of a.png is already on line 1\n"},
        {line("sub/b.png", "K", "2") + line("a.png\\u0000.txt", "K", "1"),
         "pelloran-cli: line 2 of standard input: malformed JSON at column 10: the \"file\" member is no file name\n"},
        {line("a.png", "K", "1") + line("sub/b.png", "K", "2") + "{\"file\": \"a.png\"\n",
         "pelloran-cli: line 3 of standard input: malformed JSON at column 17: ',' or '}' expected\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.err);
        const Outcome bad = cli({"import", "--files"}, c.input);
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.err, c.err);
        EXPECT_EQ(read_file(dir.file("a.png")), a_bytes);
        EXPECT_EQ(read_file(dir.file("sub/b.png")), b_bytes);
    }

    // The round trip of a folder, names that are not UTF-8 included (each stray byte \udcXX),
    // and a one-file import told what a dump is.
    put("odd\xff.png", png("ff"));
    put("odd\xfe.png", png("fe"));
    const std::string dump = cli({"list", "-r", "."}).out;
    EXPECT_NE(dump.find("odd\\udcff.png"), std::string::npos) << dump;
    for (const char* name : {"a.png", "sub/b.png", "odd\xff.png", "odd\xfe.png"}) write_file(dir.file(name), png("x"));
    EXPECT_EQ(cli({"import", "--files"}, dump).status, 0);
    EXPECT_EQ(cli({"list", "-r", "."}).out, dump);
    EXPECT_EQ(read_file(dir.file("a.png")), a_bytes);
    EXPECT_EQ(cli({"import", "a.png"}, line("a.png", "K", "1")).err,
              "pelloran-cli: line 1 of standard input: unexpected member \"file\" (import --files reads a dump of several files)\n");
    EXPECT_EQ(cli({"import", "--files", "a.png"}).status, 2);
    EXPECT_EQ(cli({"import"}).status, 2);
}

TEST_F(Folders, Diff) {
    put("a/same.png", png_with({text("Title", "t"), text("Author", "Ana")}));
    put("b/same.png", png_with({text("Title", "t"), text("Author", "Ana")}));
    put("a/x.png", png_with({text("Title", "old"), text("Gone", "g"), text("Kept", "k")}));
    put("b/x.png", png_with({text("Kept", "k"), text("New", "n"), text("Title", "new")}));
    put("a/only-a.png", png("a"));
    put("b/sub/only-b.png", png("b"));
    put("b/only-a.png", "not a PNG, so only a has a PNG there");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"diff", "a/same.png", "b/same.png"}, 0, ""},
        {{"diff", "a/x.png", "b/x.png"},
         1,
         "{\"change\": \"changed\", \"key\": \"Title\", \"old\": \"old\", \"new\": \"new\"}\n"
         "{\"change\": \"removed\", \"key\": \"Gone\", \"value\": \"g\"}\n"
         "{\"change\": \"added\", \"key\": \"New\", \"value\": \"n\"}\n"},
        {{"diff", "--keys", "a/x.png", "b/x.png"},
         1,
         "{\"change\": \"removed\", \"key\": \"Gone\"}\n{\"change\": \"added\", \"key\": \"New\"}\n"},
        {{"diff", "--keys", "a/same.png", "b/x.png"},
         1,
         "{\"change\": \"removed\", \"key\": \"Author\"}\n{\"change\": \"added\", \"key\": \"Kept\"}\n"
         "{\"change\": \"added\", \"key\": \"New\"}\n"},
        {{"diff", "-r", "a", "b", "--keys"},
         1,
         "{\"file\": \"only-a.png\", \"change\": \"removed\"}\n"
         "{\"file\": \"sub/only-b.png\", \"change\": \"added\"}\n"
         "{\"file\": \"x.png\", \"change\": \"removed\", \"key\": \"Gone\"}\n"
         "{\"file\": \"x.png\", \"change\": \"added\", \"key\": \"New\"}\n"},
        {{"diff", "-r", "a", "a/"}, 0, ""},
        // Trouble: a file that cannot be read, a folder without -r, a folder against a file.
        {{"diff", "a/x.png", "b/missing.png"}, 2, ""},
        {{"diff", "a", "b"}, 2, ""},
        {{"diff", "-r", "a", "b/x.png"}, 2, ""},
        {{"diff", "a/x.png"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.empty(), c.status != 2) << run.err;
    }
}

// pelloran-cli on a terminal (a pty) as standard input, output and error; what it wrote there.
struct TerminalRun {
    int status;
    std::string seen;
};

// Runs `args` in `dir` while this process holds the lock on `locked` for `hold`, so that the
// command waits that long for it.
TerminalRun run_on_terminal(const TempDir& dir, std::vector<std::string> args, const std::string& locked,
                            std::chrono::milliseconds hold, bool stderr_to_file) {
    // O_CLOEXEC: a descriptor the command inherited would hold the lock on its behalf.
    const int lock = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(lock, LOCK_EX), 0);
    args.insert(args.begin(), PELLORAN_CLI);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        if (stderr_to_file) ::dup2(::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::this_thread::sleep_for(hold);
    ::close(lock);
    TerminalRun run{-1, {}};
    char buffer[4096];
    for (;;) {
        // A command that hangs fails the test rather than stopping it.
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 30000) == 0) {
            ADD_FAILURE() << "no end after 30 s: " << run.seen;
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has gone
        run.seen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(Folders, ProgressLineOnlyOnATerminal) {
    put("a.png", png("a"));
    put("b.png", png("b"));
    const auto hold = std::chrono::milliseconds(1200);
    const TerminalRun shown = run_on_terminal(dir, {"strip", "a.png", "b.png"}, dir.file("b.png"), hold, false);
    EXPECT_EQ(shown.status, 0) << shown.seen;
    // a.png is done, b.png waits for its lock; the line is taken away at the end.
    EXPECT_NE(shown.seen.find("\rpelloran-cli: 1/2 files, "), std::string::npos) << shown.seen;
    EXPECT_NE(shown.seen.find("b.png\x1b[K"), std::string::npos) << shown.seen;
    EXPECT_EQ(shown.seen.substr(shown.seen.size() - 4), "\r\x1b[K") << shown.seen;

    put("a.png", png("a"));
    put("b.png", png("b"));
    const TerminalRun quiet = run_on_terminal(dir, {"strip", "-q", "a.png", "b.png"}, dir.file("b.png"), hold, false);
    EXPECT_EQ(quiet.status, 0) << quiet.seen;
    EXPECT_EQ(quiet.seen.find("files, "), std::string::npos) << quiet.seen;

    put("a.png", png("a"));
    put("b.png", png("b"));
    const TerminalRun to_file = run_on_terminal(dir, {"strip", "a.png", "b.png"}, dir.file("b.png"), hold, true);
    EXPECT_EQ(to_file.status, 0);
    const std::string err = read_file(dir.file("err.txt"));
    EXPECT_EQ(err.find("files, "), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
}

}  // namespace
}  // namespace pelloran::testing
