// The commands that work on several files or many entries at once: list of several files,
// copy, strip and import, each with its main paths and its failures, which touch no file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "run_cli.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

// Runs the command line program on small PNG files in a temporary directory and checks its exit
// status, its output and the bytes left on disk. SetUp writes a fresh source and target for each
// test, and tests that loop over cases write them again where an earlier case may have edited
// them. Expected chunks come from the same builders as the input files, so finding one in a
// written file shows that it came through byte for byte. Entries are read back with the program's
// own list command.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        // One chunk of each text kind, the iTXt compressed and carrying a language tag and
        // translated keyword, so a chunk that is rebuilt in a plainer form shows. Only Title is
        // also in the target, which gives copy one entry to replace and two to add.
        source_bytes = png_with({text("Title", "from source"), ztxt("Notes", "packed"),
                                 itxt("Author", "Ana", true, "pt", "Autor")});
        write_file(source, source_bytes);
        target_bytes = png_with({text("Title", "old"), text("Keep", "mine")});
        write_file(target, target_bytes);
    }
    Outcome cli(std::vector<std::string> args, const std::string& input = "") {
        return run_cli(dir, std::move(args), input);
    }
    std::string listed(const std::string& path) { return cli({"list", path}).out; }

    // Must stay ahead of the paths: members are initialised in the order of their declaration, and
    // the paths call dir.file().
    TempDir dir;
    const std::string source = dir.file("source.png");
    const std::string target = dir.file("target.png");
    // Only a path: SetUp does not create it, and tests check that no command does either.
    const std::string missing = dir.file("missing.png");
    std::string source_bytes;
    std::string target_bytes;
};

TEST_F(Batch, ListOfSeveralFilesNamesEachAndGoesOnPastAFailure) {
    // The missing file stands between two good ones, so the source's lines in the output prove
    // that the run went on, while the status still reports the failure.
    const Outcome run = cli({"list", target, missing, source});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot open " + missing), std::string::npos) << run.err;
    // With several files each line starts with a "file" member. A list of one file has none, as
    // the lists expected in the other tests show.
    const std::string t = "{\"file\": \"" + target + "\", ";
    const std::string s = "{\"file\": \"" + source + "\", ";
    EXPECT_EQ(run.out, t + "\"key\": \"Title\", \"value\": \"old\"}\n" + t + "\"key\": \"Keep\", \"value\": \"mine\"}\n" +
                           s + "\"key\": \"Title\", \"value\": \"from source\"}\n" + s +
                           "\"key\": \"Notes\", \"value\": \"packed\"}\n" + s +
                           "\"key\": \"Author\", \"value\": \"Ana\"}\n");
}

TEST_F(Batch, Copy) {
    const std::string z = ztxt("Notes", "packed");
    const std::string i = itxt("Author", "Ana", true, "pt", "Autor");
    struct Case {
        std::vector<std::string> keys;
        int status;
        const char* in_stderr;
        std::string target_list;  // empty: the target is left untouched
    };
    // With no keys everything comes over: Title takes the new value in its old place, Notes and
    // Author go after Keep. With keys only those come. One absent key fails the whole copy, so
    // Author is not written either although the source has it.
    const Case cases[] = {
        {{},
         0,
         "",
         "{\"key\": \"Title\", \"value\": \"from source\"}\n{\"key\": \"Keep\", \"value\": \"mine\"}\n"
         "{\"key\": \"Notes\", \"value\": \"packed\"}\n{\"key\": \"Author\", \"value\": \"Ana\"}\n"},
        {{"Author"},
         0,
         "",
         "{\"key\": \"Title\", \"value\": \"old\"}\n{\"key\": \"Keep\", \"value\": \"mine\"}\n"
         "{\"key\": \"Author\", \"value\": \"Ana\"}\n"},
        {{"Author", "Absent"}, 1, "no entry with key 'Absent' in ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        write_file(target, target_bytes);
        std::vector<std::string> args{"copy", source, target};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        const Outcome run = cli(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
        if (c.target_list.empty()) {
            EXPECT_EQ(read_file(target), target_bytes);
            continue;
        }
        EXPECT_EQ(listed(target), c.target_list);
        // The chunks come over as they were: compressed, with language tag and translated key.
        const std::string written = read_file(target);
        EXPECT_NE(written.find(i), std::string::npos);
        // Author is copied in both successful cases, but Notes only when no key is named, so its
        // chunk must be missing when Author alone was asked for.
        EXPECT_EQ(written.find(z) != std::string::npos, c.keys.empty());
    }
    EXPECT_EQ(read_file(source), source_bytes);
}

TEST_F(Batch, CopyFailuresLeaveBothFilesUntouched) {
    struct Case {
        std::string from, to;
        const char* in_stderr;
    };
    const std::string read_only = dir.file("read-only.png");
    // Written while the mode still allows it; the chmod has to come after.
    write_file(read_only, target_bytes);
    ::chmod(read_only.c_str(), 0444);
    // A vector and not an array, because the read-only case joins only under an ordinary user.
    std::vector<Case> cases = {{missing, target, "cannot open"}, {source, missing, "cannot open"}};
    // The superuser may write any file, so a mode of 0444 stops only other users.
    if (::geteuid() != 0) cases.push_back({source, read_only, read_only.c_str()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const Outcome run = cli({"copy", c.from, c.to});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
        // All files are compared in each case, including those the command was not given, and a
        // copy to a missing target must not create it.
        EXPECT_EQ(read_file(source), source_bytes);
        EXPECT_EQ(read_file(target), target_bytes);
        EXPECT_EQ(read_file(read_only), target_bytes);
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
}

TEST_F(Batch, Strip) {
    const std::string plain = dir.file("plain.png");
    const std::string plain_bytes = png_with({});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string source_list, target_list;
    };
    // The second case puts --keep between and after the files: both keys add up and hold for each
    // file, so the source keeps Author and the target keeps Keep. In the third the missing file
    // fails the run, yet the target after it is still stripped. Its listed(source) runs while the
    // table is built, when the source is as SetUp wrote it.
    const Case cases[] = {
        {{"strip", source, target, plain}, 0, "", ""},
        {{"strip", source, "--keep", "Keep", target, "--keep", "Author"},
         0,
         "{\"key\": \"Author\", \"value\": \"Ana\"}\n",
         "{\"key\": \"Keep\", \"value\": \"mine\"}\n"},
        {{"strip", missing, target}, 1, listed(source), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        write_file(source, source_bytes);
        write_file(target, target_bytes);
        write_file(plain, plain_bytes);
        struct stat before {};
        ::stat(plain.c_str(), &before);
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
        EXPECT_EQ(listed(source), c.source_list);
        EXPECT_EQ(listed(target), c.target_list);
        if (!c.source_list.empty()) {  // a kept entry keeps its chunk
            EXPECT_NE(read_file(source).find(itxt("Author", "Ana", true, "pt", "Autor")), std::string::npos);
        }
        // A file with nothing to remove is not rewritten: the same inode, the same bytes.
        struct stat after {};
        ::stat(plain.c_str(), &after);
        // A file replaced by renaming a new one over it would show another inode, even with equal
        // bytes.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(read_file(plain), plain_bytes);
    }
}

// Stripping before sharing leaves no text behind, not even a chunk that cannot be read.
TEST_F(Batch, StripRemovesTextChunksItCannotRead) {
    // The length is given because the literal holds NULs: 6 bytes of keyword, its NUL, compression
    // method 0 and 7 bytes of data make 15. Keyword and method are well formed, so reading fails
    // only at the data, which does not start like a zlib stream.
    const std::string unreadable = chunk("zTXt", std::string("Secret\0\0garbage", 15));
    write_file(target, png_with({unreadable}));
    const Outcome run = cli({"strip", target});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 unreadable text chunk removed"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(target), png_with({}));
}

TEST_F(Batch, ImportMakesTheLinesTheEntries) {
    // A byte order mark before the first line is no part of it.
    const Outcome run = cli({"import", target}, "\xEF\xBB\xBF{\"value\": \"caf\\u00e9 \\ud83d\\ude00\", \"key\": \"Title\"}\r\n"
                                                " { \"key\" : \"New\" , \"value\" : \"a\\nb\\\"\\\\\\/\" } \n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(cli({"get", target, "Title"}).out, "caf\u00e9 \U0001F600");
    EXPECT_EQ(cli({"get", target, "New"}).out, "a\nb\"\\/");
    // Import replaces the whole set of entries, so a key that no line names is gone afterwards.
    EXPECT_EQ(listed(target).find("Keep"), std::string::npos);

    // Lines longer than a read, many short ones around them, the last without its line feed;
    // through a pipe and from a file.
    const std::string long_value = std::string(3 << 20, 'x') + "\u00e9";
    std::string lines = "{\"key\": \"Long\", \"value\": \"" + long_value + "\"}\n";
    for (int i = 0; i < 20'000; ++i) lines += "{\"key\": \"k" + std::to_string(i) + "\", \"value\": \"" + std::to_string(i) + "\"}\n";
    // No line feed here, so the end of the input has to end the line. The value is 3 MiB of x and
    // a two-byte character, which would show a cut at the very end.
    lines += "{\"key\": \"Last\", \"value\": \"" + long_value + "\"}";
    for (const bool piped : {false, true}) {
        const Outcome many = run_cli(dir, {"import", target}, lines, -1, piped);
        ASSERT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(cli({"get", target, "Last"}).out, std::string(3 << 20, 'x') + "\u00e9");
        EXPECT_EQ(cli({"get", target, "k19999"}).out, "19999");
    }

    // A key the file has keeps its chunk for the same value, and its chunk's kind for a new one.
    const Outcome again = cli({"import", source}, "{\"key\": \"Notes\", \"value\": \"packed\"}\n"
                                                  "{\"key\": \"Author\", \"value\": \"Bea\"}\n");
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string written = read_file(source);
    // The whole chunk with its length and CRC is looked for, so an unchanged value must leave it
    // as it was.
    EXPECT_NE(written.find(ztxt("Notes", "packed")), std::string::npos);
    // The 22 bytes run from the chunk type to the NUL after the translated keyword: 4 + 6 + 1,
    // flag and method 2, "pt" and NUL 3, "Autor" and NUL 6. The compressed value behind them is
    // not compared.
    EXPECT_NE(written.find(std::string("iTXtAuthor\0\1\0pt\0Autor\0", 22)), std::string::npos);  // compressed, pt
    EXPECT_EQ(listed(source), "{\"key\": \"Notes\", \"value\": \"packed\"}\n{\"key\": \"Author\", \"value\": \"Bea\"}\n");
}

TEST_F(Batch, ImportRefusesABadLineNamingItAndWritesNothing) {
    const std::string good = "{\"key\": \"A\", \"value\": \"1\"}\n";
    struct Case {
        std::string input;
        const char* err;
    };
    const Case cases[] = {
        {good + "{\"key\": \"B\", \"value\": \"2\"\n", "line 2 of standard input: malformed JSON at column 26: ',' or '}' expected"},
        {good + "{\"key\": \"B\", \"value\": \"2\"}\n\n", "line 3 of standard input: not a JSON object"},
        {good + "[\"A\"]\n", "line 2 of standard input: not a JSON object"},
        {"{\"key\": \"A\"}\n", "line 1 of standard input: no \"value\" member"},
        {"{\"value\": \"A\"}\n", "line 1 of standard input: no \"key\" member"},
        {"{\"key\": \"A\", \"value\": 1}\n", "line 1 of standard input: \"value\" is not a string"},
        {"{\"key\": \"A\", \"value\": \"1\", \"file\": \"x\"}\n", "line 1 of standard input: unexpected member \"file\""},
        {"{\"key\": \"A\", \"key\": \"B\", \"value\": \"1\"}\n", "line 1 of standard input: the member \"key\" appears twice"},
        {good + good, "line 2 of standard input: the key \"A\" is already on line 1"},
        {"{\"key\": \"bad  key\", \"value\": \"1\"}\n", "line 1 of standard input: invalid PNG keyword \"bad  key\""},
        {"{\"key\": \"\\u2603\", \"value\": \"1\"}\n", "line 1 of standard input: the key \"\u2603\" has characters outside Latin-1"},
        {"{\"key\": \"A\", \"value\": \"a\\u0000b\"}\n", "line 1 of standard input: the value of the key \"A\" holds a NUL"},
        {"{\"key\": \"A\", \"value\": \"\\ud800\"}\n", "line 1 of standard input: malformed JSON at column 24: a \\u escape names half"},
        {"{\"key\": \"A\", \"value\": \"\xff\"}\n", "line 1 of standard input: malformed JSON at column 24: not valid UTF-8"},
        {"{\"key\": \"A\", \"value\": \"a\tb\"}\n", "line 1 of standard input: malformed JSON at column 25: control character"},
        {"{\"key\": \"A\", \"value\": \"\\x\"}\n", "line 1 of standard input: malformed JSON at column 24: unknown escape"},
        {"{\"key\": \"A\", \"value\": \"1\"} x\n", "line 1 of standard input: malformed JSON at column 28: text after the object"},
        {good + "\xEF\xBB\xBF" + good, "line 2 of standard input: not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome run = cli({"import", target}, c.input);
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 matches only at the start, so the message must begin this way and
        // may go on with more detail.
        EXPECT_EQ(run.err.rfind(std::string("pelloran-cli: ") + c.err, 0), 0u) << run.err;
        // Several cases have a good first line, so equal bytes also show that nothing is written
        // before a later line is refused.
        EXPECT_EQ(read_file(target), target_bytes);
    }
    EXPECT_EQ(cli({"import", missing}, good).status, 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(Batch, ListThenImportCopiesTheTextOfEveryPngSuiteFile) {
    for (const auto& item : std::filesystem::directory_iterator(PELLORAN_TEST_DATA "/pngsuite")) {
        const std::string from = item.path().string();
        if (item.path().extension() != ".png") continue;
        const Outcome list = cli({"list", from});
        if (list.status != 0 || list.out.empty()) continue;  // broken files and files without text
        SCOPED_TRACE(from);
        write_file(target, target_bytes);
        // The output of list for a single file is fed back unchanged. It works because such lines
        // hold just key and value; the "file" member of a longer list would be refused.
        const Outcome run = cli({"import", target}, list.out);
        ASSERT_EQ(run.status, 0) << run.err;
        // The target started with its own Title and Keep, so equality also shows that these were
        // dropped and that order and escapes survive the round trip.
        EXPECT_EQ(listed(target), list.out);
    }
}

}  // namespace
}  // namespace pelloran::testing
