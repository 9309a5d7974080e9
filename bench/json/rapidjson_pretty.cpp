// Reference for the display benchmark: RapidJSON's SAX reader straight into its pretty
// writer with two-space indentation, standard input to standard output.
#include <cstdio>

#include <rapidjson/filereadstream.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>

int main() {
    static char in_buffer[1 << 16];
    static char out_buffer[1 << 16];
    rapidjson::FileReadStream in(stdin, in_buffer, sizeof in_buffer);
    rapidjson::FileWriteStream out(stdout, out_buffer, sizeof out_buffer);
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(out);
    writer.SetIndent(' ', 2);
    rapidjson::Reader reader;
    const auto result =
        reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag>(in, writer);
    out.Flush();
    return result.IsError() ? 1 : 0;
}
