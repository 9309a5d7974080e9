// pelloran-cli as a process: what it prints and how it exits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <sstream>

#include "run_cli.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

// Runs the command as a separate process and compares its standard output, standard error and exit
// status, and often the image's bytes, with what is expected. The fixture writes a fresh image
// into its temporary directory before a test, and cli() runs the command there with optional
// standard input. Tests that need another output descriptor or piped input call run_cli directly.
// Commands in one test share the file, so a later one sees what earlier ones saved and their order
// matters. Status 1 marks a command that failed, 2 a misused command line.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // One entry of each PNG text chunk type. Title holds the single Latin-1 byte 0xe9, which
        // the tests expect back as UTF-8, and Notes holds a line feed, quotes, a tab and a control
        // character that list must escape.
        write_file(path, png_with({text("Title", "caf\xe9"), itxt("Json", "{\"a\": [1, \"\u2603\"]}", true)},
                                  {ztxt("Notes", "line one\nline \"two\"\t\x01 end")}));
    }
    Outcome cli(std::vector<std::string> args, const std::string& input = "") {
        return run_cli(dir, std::move(args), input);
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::string path = dir.file("image.png");
};

TEST_F(Cli, ListPrintsOneJsonObjectPerEntry) {
    const Outcome run = cli({"list", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document document;
        document.Parse(line.c_str(), line.size());
        ASSERT_FALSE(document.HasParseError()) << line;
        ASSERT_TRUE(document.IsObject() && document.MemberCount() == 2) << line;
        // The value is taken with its length, so a NUL inside it would not cut the comparison
        // short.
        seen.emplace_back(document["key"].GetString(),
                          std::string(document["value"].GetString(), document["value"].GetStringLength()));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"Title", "caf\u00e9"},
                        {"Json", "{\"a\": [1, \"\u2603\"]}"},
                        {"Notes", "line one\nline \"two\"\t\x01 end"}}));
}

TEST_F(Cli, ListEscapesEveryCharacterWhereverItFalls) {
    // Each control character, quote and backslash at every offset within an eight-byte word,
    // between runs of plain and non-ASCII text.
    std::string value;
    for (int shift = 0; shift < 8; ++shift) {
        // Starts at 1 because a process argument cannot hold NUL. With shift 2 the value gains
        // "xx" and the byte, three bytes a step, so successive characters land on different
        // offsets.
        for (int byte = 1; byte < 0x80; ++byte) {
            value += std::string(static_cast<std::size_t>(shift), 'x');
            value += static_cast<char>(byte);
        }
        value += "\u00e9\u2603 plain run of text";
    }
    ASSERT_EQ(cli({"set", path, "All", value}).status, 0);
    const Outcome run = cli({"list", path});
    // The new entry is listed last. The search starts before the final line feed, so it finds the
    // one that ends the previous line: in "a\nb\n" it starts at index 2, finds index 1 and leaves
    // "b\n".
    const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    rapidjson::Document document;
    document.Parse(last.c_str(), last.size());
    ASSERT_FALSE(document.HasParseError()) << last;
    EXPECT_EQ(std::string(document["value"].GetString(), document["value"].GetStringLength()), value);
}

TEST_F(Cli, ListWritesControlCharactersAsItAlwaysHas) {
    ASSERT_EQ(cli({"set", path, "Controls", "\b\f\x1f\x7f/\u2028"}).status, 0);
    const Outcome run = cli({"list", path});
    EXPECT_NE(run.out.find("{\"key\": \"Controls\", \"value\": \"\\u0008\\u000c\\u001f\x7f/\u2028\"}\n"),
              std::string::npos)
        << run.out;
}

TEST_F(Cli, GetPrintsTheValueExactly) {
    // Neither JSON escapes nor a closing line feed are added, so the output can be compared with
    // the value byte for byte.
    EXPECT_EQ(cli({"get", path, "Notes"}).out, "line one\nline \"two\"\t\x01 end");
    EXPECT_EQ(cli({"get", path, "Title"}).out, "caf\u00e9");
}

TEST_F(Cli, ExitCodesAndReasons) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* in_stderr;
    };
    write_file(dir.file("text.txt"), "not an image");
    std::string damaged = png_with({});
    // The file ends with the 12-byte IEND chunk (length, type and CRC of four bytes each, no
    // data), so the 13th byte from the end is the last one of the chunk before it.
    damaged[damaged.size() - 13] ^= 1;  // IDAT's CRC
    write_file(dir.file("damaged.png"), damaged);
    // Misuse of the command line gives 2; a well-formed command that fails on its key, value or
    // file gives 1. The keyword with two spaces in a row is refused because PNG forbids
    // consecutive spaces there.
    const Case cases[] = {
        {{}, 2, "no command given"},
        {{"lsit", path}, 2, "unknown command 'lsit'"},
        {{"help", "lsit"}, 2, "unknown command 'lsit'"},
        {{"get", path}, 2, "get takes FILE KEY"},
        {{"set", path}, 2, "set takes FILE KEY [VALUE]"},
        {{"get", path, "Absent"}, 1, "no entry with key 'Absent'"},
        {{"delete", path, "Absent"}, 1, "no entry with key 'Absent'"},
        {{"list", dir.file("missing.png")}, 1, "cannot open"},
        {{"list", dir.file("text.txt")}, 1, "is not a PNG image"},
        {{"set", path, "bad  key", "v"}, 1, "invalid PNG keyword \"bad  key\""},
        {{"set", path, "k", "\xff"}, 1, "not valid UTF-8"},
        {{"set", dir.file("damaged.png"), "k", "v"}, 1, "bad CRC in chunk IDAT"},
    };
    const std::string before = read_file(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.status, c.status);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(run.err.rfind("pelloran-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The refused set and delete commands in the table must leave the image byte for byte as it
    // was.
    EXPECT_EQ(read_file(path), before);
}

TEST_F(Cli, EmptyStandardInputIsNoInstructionToDelete) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"set", path, "Title"},
         "pelloran-cli: nothing on standard input, so no value to set; to set an empty value on purpose, give it: "
         "pelloran-cli set FILE KEY ''\n"},
        {{"import", path},
         "pelloran-cli: nothing on standard input, so no entries to import; to remove every entry on purpose, use: "
         "pelloran-cli strip FILE\n"},
    };
    const std::string before = read_file(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // An empty input may come from an earlier command in a pipeline that failed, so it must
        // not count as an empty value or an empty list of entries.
        const Outcome run = cli(c.args, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(read_file(path), before);
    ASSERT_EQ(cli({"set", path, "Title", ""}).status, 0);  // on purpose
    EXPECT_EQ(cli({"get", path, "Title"}).out, "");
}

TEST_F(Cli, StandardInputPastTheEntryLimitIsRefused) {
    // Exactly 64 MiB, 67,108,864 bytes; the single byte added below puts the input just over the
    // limit.
    const std::string most(std::size_t{64} << 20, 'v');
    const std::string before = read_file(path);
    // Both kinds of input are tried because a regular file has a size that can be asked for
    // beforehand, while the length of a pipe's content is known only once it has been read to the
    // end.
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "through a pipe" : "from a file");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"set", path, "Big"}, {"display"}}) {
            const Outcome run = run_cli(dir, args, most + "v", -1, piped);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err,
                      "pelloran-cli: text too large: standard input holds more than 64 MiB, the most one entry may hold\n");
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(read_file(path), before);
    }
    const std::string large = most.substr(4096);  // room for the chunk's keyword within what a read accepts
    ASSERT_EQ(run_cli(dir, {"set", path, "Big"}, large, -1, true).status, 0);
    // Comparing sizes keeps a failure from printing two values of about 64 MiB.
    EXPECT_EQ(cli({"get", path, "Big"}).out.size(), large.size());
}

TEST_F(Cli, DisplayEndsWithOneLineFeedAndSaysWhenItGivesTheValueBackAsStored) {
    // 200,000 bytes of nested arrays. At two spaces a level, the opening and closing brackets
    // would need about 10 billion bytes of indentation each, some 20 billion together.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    struct Case {
        std::string input;
        std::string out;
        const char* err;
    };
    // A line feed is added where the text lacks one and not doubled where it has one, so both
    // plain texts give the same output.
    const Case cases[] = {
        {"[1,{\"a\":\"\u00e9\"}]", "[\n  1,\n  {\n    \"a\": \"\u00e9\"\n  }\n]\n", ""},
        {"plain text", "plain text\n", ""},
        {"plain text\n", "plain text\n", ""},
        {deep, deep + "\n", "pelloran-cli: the JSON is given back as stored: indented, it would be too large to show\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        const Outcome run = cli({"display"}, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(Cli, CopyOfAFileIntoItselfTakesOneLockAndWritesNothing) {
    ::link(path.c_str(), dir.file("hard.png").c_str());
    ::symlink("image.png", dir.file("soft.png").c_str());
    write_file(dir.file("twin.png"), read_file(path));
    struct stat before {};
    ::stat(path.c_str(), &before);
    // The second name through a link, and a distinct file that has every entry already.
    for (const std::string& other : {path, std::string("hard.png"), std::string("soft.png")}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(cli({"copy", other, path}).status, 0);
        EXPECT_EQ(cli({"copy", path, other, "Title"}).status, 0);
        // A key that does not exist is still an error, even though source and destination are the
        // same file and there is nothing to copy.
        const Outcome absent = cli({"copy", other, path, "Absent"});
        EXPECT_EQ(absent.status, 1);
        EXPECT_NE(absent.err.find("no entry with key 'Absent'"), std::string::npos) << absent.err;
    }
    EXPECT_EQ(cli({"copy", "twin.png", path}).status, 0);
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The inode shows a file replaced by a new one; the modification time below also shows a write
    // made in place, which would keep the inode.
    EXPECT_EQ(after.st_ino, before.st_ino);  // a save would have replaced it
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(Cli, SetAndDeleteRewriteTheFile) {
    ASSERT_EQ(cli({"set", path, "Title", "new \u2603"}).status, 0);
    ASSERT_EQ(cli({"set", path, "Added", "last"}).status, 0);
    ASSERT_EQ(cli({"delete", path, "Json"}).status, 0);
    const Outcome run = cli({"list", path});
    // A replaced entry keeps its place, a new one goes to the end, and the deleted one is gone
    // while its neighbours stay in order.
    EXPECT_EQ(run.out,
              "{\"key\": \"Title\", \"value\": \"new \u2603\"}\n"
              "{\"key\": \"Notes\", \"value\": \"line one\\nline \\\"two\\\"\\t\\u0001 end\"}\n"
              "{\"key\": \"Added\", \"value\": \"last\"}\n");
}

TEST_F(Cli, SetReadsALargeValueFromStandardInputAsGiven) {
    // Leading spaces, CRLF breaks and JSON text would each reveal trimming, line-break conversion
    // or reformatting on the way in. The loop below takes the value past 9 MiB.
    std::string value = "  {\"a\": \"\u00e9\"}\r\n";
    while (value.size() < (std::size_t{9} << 20)) value += "line\r\n\u2603 and more text ";
    value += "\n\n";  // trailing breaks are part of the value
    // The "x" on standard input must be ignored, because the operand, though empty, already gives
    // the value.
    ASSERT_EQ(cli({"set", path, "Large", ""}, "x").status, 0);  // an empty VALUE operand is a value
    EXPECT_EQ(cli({"get", path, "Large"}).out, "");
    const Outcome run = cli({"set", path, "Large"}, value);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(cli({"get", path, "Large"}).out, value);
    EXPECT_EQ(cli({"set", path, "Bad"}, "ok \xff").err, "pelloran-cli: the value is not valid UTF-8\n");
}

TEST_F(Cli, OutputThatCannotBeWrittenFailsAndAClosedPipeEndsQuietly) {
    // On Linux this device opens normally but fails writes with ENOSPC, so the error arises only
    // when output is written.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", path}, {"get", path, "Title"}, {"--help"}, {"display"}}) {
        SCOPED_TRACE(args[0]);
        // The "{}" is there for display, which needs text to show before it can fail to write it.
        const Outcome run = run_cli(dir, args, "{}", full);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pelloran-cli: cannot write standard output: No space left on device\n");
    }
    ::close(full);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);  // nobody reads: a closed pipe
    const Outcome run = run_cli(dir, {"list", path}, "", pipe_ends[1]);
    ::close(pipe_ends[1]);
    // 128 plus the signal number is how a shell reports a process ended by a signal; SIGPIPE is 13
    // on Linux, which makes 141.
    EXPECT_EQ(run.status, 128 + SIGPIPE);  // as head -1 leaves cat
    EXPECT_EQ(run.err, "");
}

TEST_F(Cli, UnreadableTextChunksAreKeptWithAWarning) {
    // A tEXt chunk needs a NUL between keyword and text. Without one it cannot be read as an
    // entry, yet it must survive later saves.
    const std::string odd = chunk("tEXt", "no separator");
    write_file(path, png_with({text("Title", "x"), odd}));
    const std::string warning = "pelloran-cli: warning: " + path + ": 1 unreadable text chunk kept as is\n";
    // The commands build on each other: Added is set, then Title is deleted, which leaves Added as
    // the one readable entry checked at the end.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", path}, {"set", path, "Added", "y"}, {"delete", path, "Title"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome run = cli(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, warning);
    }
    EXPECT_NE(read_file(path).find(odd), std::string::npos);
    EXPECT_EQ(cli({"list", path}).out, "{\"key\": \"Added\", \"value\": \"y\"}\n");
}

TEST_F(Cli, OptionsAreCheckedBeforeAnyFileIsTouched) {
    struct Case {
        std::vector<std::string> args;
        const char* err_begins;
    };
    // A misspelt option must not pass for a file name or key, or strip could remove entries that
    // were meant to be kept.
    const Case cases[] = {
        {{"strip", path, "--kep", "Software"}, "pelloran-cli: unknown option '--kep'"},
        {{"strip", "-x", path}, "pelloran-cli: unknown option '-x'"},
        {{"strip", path, "-kTitle", "-q"}, "pelloran-cli: unknown option '-q'"},
        {{"strip", path, "--keep"}, "pelloran-cli: '--keep' takes KEY\n"},
        {{"set", path, "Title", "-1"}, "pelloran-cli: unknown option '-1' (an operand that begins with '-' goes after '--')\n"},
        {{"set", path, "Title", "v", "--help=x"}, "pelloran-cli: '--help' takes no value\n"},
        {{"delete", path, "--", "Title", "more"}, "pelloran-cli: delete takes FILE KEY\n"},
        {{"--frob"}, "pelloran-cli: unknown option '--frob'\n"},
    };
    const std::string before = read_file(path);
    for (const Case& c : cases) {
        // Several cases start with the same command, so the last argument tells them apart.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(c.err_begins, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_file(path), before);

    // --help anywhere gives the command's help and does nothing else.
    const Outcome help = cli({"strip", path, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, cli({"help", "strip"}).out);
    EXPECT_EQ(read_file(path), before);
}

TEST_F(Cli, OptionsStandAmongOperandsAndDoubleDashEndsThem) {
    // Files named as options, named relatively after --.
    write_file(dir.file("--keep"), read_file(path));
    write_file(dir.file("-h"), read_file(path));
    // Covers a key attached to its short option and a key as a separate argument. The second
    // --keep follows the double dash, so it is a file name, and three files are stripped down to
    // Title and Notes.
    const Outcome run = cli({"strip", "-kTitle", path, "--keep", "Notes", "--", "--keep", "-h"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& file : {path, dir.file("--keep"), dir.file("-h")}) {
        SCOPED_TRACE(file);
        const Outcome listed = cli({"list", file});
        EXPECT_EQ(listed.out,
                  "{\"key\": \"Title\", \"value\": \"caf\u00e9\"}\n"
                  "{\"key\": \"Notes\", \"value\": \"line one\\nline \\\"two\\\"\\t\\u0001 end\"}\n");
    }
    // The double dash lets a value begin with '-'; without it, -1 is rejected as an unknown
    // option.
    ASSERT_EQ(cli({"set", path, "Offset", "--", "-1"}).status, 0);
    EXPECT_EQ(cli({"get", "--", path, "Offset"}).out, "-1");
}

TEST_F(Cli, HelpForOneCommandAndVersion) {
    const Outcome help = cli({"help", "copy"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: pelloran-cli copy SRC DST [KEY...]\n", 0), 0u) << help.out;
    EXPECT_EQ(cli({"copy", "--help"}).out, help.out);
    const Outcome help_help = cli({"help", "help"});
    EXPECT_EQ(help_help.status, 0);
    EXPECT_EQ(help_help.out.rfind("Usage: pelloran-cli help [COMMAND]\n", 0), 0u) << help_help.out;
    const Outcome version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // Matches just the name before the version, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("pelloran-cli ", 0), 0u);
}

}  // namespace
}  // namespace pelloran::testing
