// pelloran-cli as a process: what it prints and how it exits.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run_cli(const TempDir& dir, std::vector<std::string> args) {
    const std::string out_path = dir.file("stdout");
    const std::string err_path = dir.file("stderr");
    args.insert(args.begin(), PELLORAN_CLI);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return run;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(path, png_with({text("Title", "caf\xe9"), itxt("Json", "{\"a\": [1, \"\u2603\"]}", true)},
                                  {ztxt("Notes", "line one\nline \"two\"\t\x01 end")}));
    }
    Outcome cli(std::vector<std::string> args) { return run_cli(dir, std::move(args)); }

    TempDir dir;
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
        for (int byte = 1; byte < 0x80; ++byte) {
            value += std::string(static_cast<std::size_t>(shift), 'x');
            value += static_cast<char>(byte);
        }
        value += "\u00e9\u2603 plain run of text";
    }
    ASSERT_EQ(cli({"set", path, "All", value}).status, 0);
    const Outcome run = cli({"list", path});
    const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    rapidjson::Document document;
    document.Parse(last.c_str(), last.size());
    ASSERT_FALSE(document.HasParseError()) << last;
    EXPECT_EQ(std::string(document["value"].GetString(), document["value"].GetStringLength()), value);
}

TEST_F(Cli, GetPrintsTheValueExactly) {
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
    damaged[damaged.size() - 13] ^= 1;  // IDAT's CRC
    write_file(dir.file("damaged.png"), damaged);
    const Case cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate", path}, 2, "unknown command"},
        {{"get", path}, 2, "get takes FILE KEY"},
        {{"set", path, "k"}, 2, "set takes FILE KEY VALUE"},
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
        EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_file(path), before);
}

TEST_F(Cli, SetAndDeleteRewriteTheFile) {
    ASSERT_EQ(cli({"set", path, "Title", "new \u2603"}).status, 0);
    ASSERT_EQ(cli({"set", path, "Added", "last"}).status, 0);
    ASSERT_EQ(cli({"delete", path, "Json"}).status, 0);
    const Outcome run = cli({"list", path});
    EXPECT_EQ(run.out,
              "{\"key\": \"Title\", \"value\": \"new \u2603\"}\n"
              "{\"key\": \"Notes\", \"value\": \"line one\\nline \\\"two\\\"\\t\\u0001 end\"}\n"
              "{\"key\": \"Added\", \"value\": \"last\"}\n");
}

}  // namespace
}  // namespace pelloran::testing
