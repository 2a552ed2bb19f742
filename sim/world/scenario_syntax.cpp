/*
 * Checks a scenario text against a small YAML subset before any YAML reader sees it. A first pass
 * refuses every byte outside printable ASCII except line ends. Then each line is cut out, and its
 * indentation is matched against a stack of open blocks. Its content is scanned by a LineReader
 * that only moves forward and records why it stopped. A lone "key:" sets a flag that makes the
 * next non-blank line open a deeper block, and every error names the 1-based line it was found on.
 */
#include "sim/world/scenario_syntax.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace KST {
namespace Sim {
namespace {

// The casts keep negative char values away from std::isalpha and std::isdigit, whose argument must
// fit in unsigned char. Word characters add '.', '+' and '-', so a number such as -1.5e+3 passes
// as a plain word.
bool IsKeyStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsKeyChar(char c) { return IsKeyStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return IsKeyChar(c) || c == '.' || c == '+' || c == '-'; }

// Reads one line's values left to right; every step moves forward, so the
// check ends after at most one pass over the line.
class LineReader {
  public:
    // Holds a reference to the line, which must outlive the reader; a copy of a reader shares that
    // line and carries its position.
    explicit LineReader(const std::string& line) : line_(line) {}

    // Counts from the reader's current position, so it gives the indentation only when called
    // first.
    size_t Indent() {
        while (pos_ < line_.size() && line_[pos_] == ' ') {
            ++pos_;
        }
        return pos_;
    }
    bool AtEnd() const { return pos_ == line_.size(); }
    char Peek() const { return pos_ < line_.size() ? line_[pos_] : '\0'; }
    void Skip() { ++pos_; }
    const char* Why() const { return why_; }

    // No space may stand between the key and its ':': "name :" stops at the space with "expected
    // ':'".
    bool Key() {
        if (!IsKeyStart(Peek())) {
            return Fail("expected a key (a letter or '_' first)");
        }
        while (IsKeyChar(Peek())) {
            ++pos_;
        }
        if (Peek() != ':') {
            return Fail("expected ':' after the key");
        }
        ++pos_;
        return true;
    }

    // Spaces up to the end of the line; after a lone "key:" also a comment.
    // OpenCV reads a comment after a value as part of the value, so there
    // it is refused.
    bool Rest(bool commentAllowed) {
        // A '#' is a comment only when at least one space came before it. "key:#x" is therefore
        // refused as unexpected text, even where comments are allowed.
        const size_t before = pos_;
        SkipSpaces();
        if (Peek() == '#' && pos_ > before) {
            if (!commentAllowed) {
                return Fail("a comment after a value would be read as part of it; give it a line of its own");
            }
            pos_ = line_.size();
        }
        // True at the end of the line; otherwise records the reason and gives false.
        return AtEnd() || Fail("unexpected text after the value");
    }

    // At least one space, then a value.
    bool SpacedValue() {
        // Refuses "key:value", which has no space after the colon.
        if (Peek() != ' ') {
            return Fail("expected a space before the value");
        }
        SkipSpaces();
        return Value(0);
    }

  private:
    bool Fail(const char* why) {
        why_ = why;
        return false;
    }

    void SkipSpaces() {
        while (Peek() == ' ') {
            ++pos_;
        }
    }

    // depth counts the brackets already open. SpacedValue starts at 0, and a bracket is accepted
    // only while depth < kMaxFlowDepth, so eight nested list brackets pass and a ninth fails.
    bool Value(int depth) {
        const char c = Peek();
        if (c == '[' || c == '{') {
            return depth < kMaxFlowDepth ? Flow(c == '{' ? '}' : ']', depth + 1) : Fail("lists nested too deeply");
        }
        // A quoted text must close on its own line; a backslash anywhere inside it is refused.
        if (c == '"') {
            ++pos_;
            while (Peek() != '"') {
                if (AtEnd() || Peek() == '\\') {
                    return Fail("a quoted text ends on its line and holds no backslash");
                }
                ++pos_;
            }
            ++pos_;
            return true;
        }
        // A plain word needs at least one word character, so an empty value after "key: " fails
        // here.
        if (!IsWordChar(c)) {
            return Fail("expected a value");
        }
        while (IsWordChar(Peek())) {
            ++pos_;
        }
        return true;
    }

    // A flow list or map whose opening bracket is at pos_; it closes on the
    // same line.
    bool Flow(char close, int depth) {
        // An empty "[]" or "{ }" is accepted right away. Otherwise entries are read until the
        // closing bracket, with a ',' between entries. A trailing comma, as in "[a, ]", fails with
        // "expected a value".
        ++pos_;
        SkipSpaces();
        if (Peek() == close) {
            ++pos_;
            return true;
        }
        for (;;) {
            // A map entry is read like a block line, key then spaced value, and its value starts
            // again at depth 0.
            if (close == '}' && !(Key() && SpacedValue())) {
                return false;
            }
            if (close == ']' && !Value(depth)) {
                return false;
            }
            SkipSpaces();
            if (Peek() == close) {
                ++pos_;
                return true;
            }
            if (Peek() != ',') {
                return Fail(close == ']' ? "expected ',' or ']'" : "expected ',' or '}'");
            }
            ++pos_;
            SkipSpaces();
        }
    }

    const std::string& line_;
    size_t pos_ = 0;
    const char* why_ = "";
};

// One open block: its indentation and what it holds.
struct Block {
    size_t indent;
    // Unknown until the block's first line decides whether it holds keys or items.
    enum Kind { Unknown, Keys, Items } kind;
};

}  // namespace

bool CheckScenarioSyntax(const std::string& text, std::string* out_error) {
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        *out_error = "malformed scenario: line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Tabs and bytes above 0x7E fail here. The line number is found by counting the '\n' bytes
        // before the offending byte.
        const auto u = static_cast<unsigned char>(text[i]);
        if (u != '\n' && u != '\r' && (u < 0x20 || u > 0x7E)) {
            lineNumber = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(i), '\n'));
            return fail("only printable ASCII is allowed (no tabs)");
        }
    }

    // The root block at indent 0 is never popped, because no indent is less than 0, so
    // blocks.back() is always valid.
    std::vector<Block> blocks{{0, Block::Unknown}};
    bool opened = false;  // the previous entry was "key:", a deeper block must follow
    size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a '\n'. A text ending in '\n' yields no extra empty line, because
        // start then equals the size.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Only a '\r' directly before the '\n' is dropped; any other '\r' in the line fails below.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find('\r') != std::string::npos) {
            return fail("a carriage return only ends a line");
        }
        if (lineNumber == 1) {
            if (line != "%YAML:1.0") {
                return fail("a scenario starts with the line %YAML:1.0");
            }
            continue;
        }
        // "---" is skipped only as the second line; anywhere else it fails as a key.
        if (lineNumber == 2 && line == "---") {
            continue;
        }
        LineReader reader(line);
        const size_t indent = reader.Indent();
        // Blank and comment lines are skipped before any block check, so their indentation is free
        // and they do not satisfy an open "key:".
        if (reader.AtEnd() || reader.Peek() == '#') {
            continue;  // blank or comment
        }
        if (opened) {
            if (indent <= blocks.back().indent) {
                return fail("a key ending in ':' needs deeper lines below it");
            }
            // The root counts as a block, so at most kMaxBlockDepth blocks are open, the root
            // included.
            if (blocks.size() >= static_cast<size_t>(kMaxBlockDepth)) {
                return fail("blocks nested too deeply");
            }
            blocks.push_back({indent, Block::Unknown});
            opened = false;
        }
        // A line that is less indented closes deeper blocks, and it must then land exactly on an
        // open block. With blocks at 0, 2 and 4, a line at 3 pops the 4 block and fails against 2.
        while (indent < blocks.back().indent) {
            blocks.pop_back();
        }
        if (indent != blocks.back().indent) {
            return fail("indentation matches no open block");
        }
        // A line starting with '-' is an item. "-1" fails, because Skip leaves '1' where
        // SpacedValue needs a space.
        const bool item = reader.Peek() == '-';
        const Block::Kind kind = item ? Block::Items : Block::Keys;
        if (blocks.back().kind != Block::Unknown && blocks.back().kind != kind) {
            return fail("a block holds either keys or '- ' items, not both");
        }
        blocks.back().kind = kind;
        if (item) {
            reader.Skip();
            if (!reader.SpacedValue() || !reader.Rest(false)) {
                return fail(reader.Why());
            }
            continue;
        }
        if (!reader.Key()) {
            return fail(reader.Why());
        }
        // The copy tries the lone "key:" form without moving reader. If that fails, reader still
        // stands right after the ':' for the "key: value" form.
        LineReader afterKey = reader;
        if (afterKey.Rest(true)) {
            opened = true;  // "key:" alone (or with a comment) opens a block map
            continue;
        }
        if (!reader.SpacedValue() || !reader.Rest(false)) {
            return fail(reader.Why());
        }
    }
    // An empty text has no first line, so it gets the same error as a wrong one.
    if (lineNumber == 0) {
        return fail("a scenario starts with the line %YAML:1.0");
    }
    // A text ending on "key:" never gets its deeper block.
    if (opened) {
        return fail("a key ending in ':' needs deeper lines below it");
    }
    return true;
}

}  // namespace Sim
}  // namespace KST
