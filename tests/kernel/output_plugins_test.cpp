/*
 * Tests OutputConsole's line layout by writing one message to a temporary file and reading it
 * back. Without colour, the prefix and text are written unchanged and followed by a line end. With
 * colour, the level selects an ANSI colour for the prefix and a brighter one for the text, and the
 * line ends with a reset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/log.h"
#include "kernel/output_plugin.h"

namespace kstlog {
namespace {

std::string WriteThroughConsole(bool colour, int32_t level) {
    std::FILE* file = std::tmpfile();
    OutputConsole console(file, colour);
    // The prefix is passed in already built, and the "{X}" in the expected output shows that the
    // console writes it as given.
    console.Write(level, "Chan", "18/12 10:00:00.000 {X} [Chan] ", "text");
    std::rewind(file);
    char buffer[256] = {};
    // At most 255 bytes are read so the buffer keeps its terminator.
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    return std::string(buffer, n);
}

TEST(OutputConsole, PlainTextWhenNotATerminal) {
    EXPECT_EQ(WriteThroughConsole(false, Warning), "18/12 10:00:00.000 {X} [Chan] text\n");
}

TEST(OutputConsole, ColouredPrefixDimAndTextBright) {
    const struct {
        int32_t level;
        std::string expected;
    } cases[] = {
        {Info, "\x1b[37m18/12 10:00:00.000 {X} [Chan] \x1b[97mtext\x1b[0m\n"},
        {Warning, "\x1b[33m18/12 10:00:00.000 {X} [Chan] \x1b[93mtext\x1b[0m\n"},
        {Error, "\x1b[31m18/12 10:00:00.000 {X} [Chan] \x1b[91mtext\x1b[0m\n"},
        {Trace, "\x1b[35m18/12 10:00:00.000 {X} [Chan] \x1b[35mtext\x1b[0m\n"},
        {42, "\x1b[0m18/12 10:00:00.000 {X} [Chan] \x1b[0mtext\x1b[0m\n"},
    };
    // Trace uses magenta for both parts, and an unknown level such as 42 gets the reset code in
    // place of a colour.
    for (const auto& c : cases) {
        EXPECT_EQ(WriteThroughConsole(true, c.level), c.expected) << c.level;
    }
}

}  // namespace
}  // namespace kstlog
