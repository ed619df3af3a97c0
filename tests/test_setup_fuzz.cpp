// Hostile setup files: whatever the bytes, reading and applying a setup either succeeds or refuses
// with a SetupError naming the file (and, for what the reader refuses, the line); it never crashes,
// hangs or swallows memory. The shipped examples are mutated deterministically, the cases once
// seen to crash or run away are kept in tests/fuzz-corpus (or generated here when too large to
// keep), and special files are read without blocking.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "Files/setup_file.h"
#include "tests/controller_setup.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> CvnFiles(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cvn") == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the refusal, "" when the text is accepted.
std::string Refusal(const std::string& text, const std::string& name) {
    try {
        ParseSetup(text, name);
    } catch (const SetupError& e) {
        return e.what();
    }
    return "";
}

std::string ReadRefusal(const std::string& path) {
    try {
        ReadSetup(path);
    } catch (const SetupError& e) {
        return e.what();
    }
    return "";
}

// What every refusal must be: one line naming the file first, short, with nothing a terminal or
// dialog would choke on.
void ExpectWellFormed(const std::string& message, const std::string& name, const std::string& context) {
    EXPECT_EQ(message.rfind(name + ": ", 0), 0u) << message << "\n" << context;
    EXPECT_LT(message.size(), name.size() + 300) << message.substr(0, 400) << "\n" << context;
    for (unsigned char c : message)
        if (c < 0x20 || c == 0x7F) {
            ADD_FAILURE() << "control character " << int(c) << " in: " << message.substr(0, 400) << "\n" << context;
            break;
        }
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-fuzz-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

// ---------------------------------------------------------------------------------------------
// Mutations. One generator with a fixed seed: the same mutants every run, so a failure can be
// reproduced by its iteration number.

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_rng(seed) {}

    size_t Below(size_t n) { return n ? size_t(m_rng()) % n : 0; }
    template <size_t N>
    const char* Pick(const char* const (&list)[N]) {
        return list[Below(N)];
    }

    // Applies one mutation; returns its name for the failure report.
    std::string Apply(std::string& t) {
        switch (Below(13)) {
        case 0: {
            t.resize(Below(t.size() + 1));
            return "truncate";
        }
        case 1: {
            static const char* const bytes[] = {"[", "]", "{", "}", "\"", "'", "#", "=", ".", ",", "\n",
                                                "\\", "\r", "\t", "\x7f", "\x80", "\xff", "\xc3", "-", "e"};
            if (t.empty()) return "flip (empty)";
            const size_t at = Below(t.size());
            if (Below(2)) t[at] = char(t[at] ^ (1 << Below(8)));
            else t[at] = Pick(bytes)[0];
            if (Below(8) == 0) t[at] = '\0';
            return "flip";
        }
        case 2: {
            static const size_t depths[] = {3, 31, 32, 33, 100, 2000, 7000};
            const size_t d = depths[Below(7)];
            std::string deep;
            switch (Below(3)) {
            case 0: deep = std::string(d, '[') + "1" + std::string(d, ']'); break;
            case 1:
                for (size_t k = 0; k < d; ++k) deep += "{a=";
                deep += "1" + std::string(d, '}');
                break;
            default:
                for (size_t k = 0; k < d; ++k) deep += k ? ".k" : "k";
                deep += " = 1";
                break;
            }
            // As a value after a key, or anywhere.
            const size_t eq = t.find("= ", Below(t.size() + 1));
            if (eq != std::string::npos && Below(3)) t.insert(eq + 2, deep + (Below(2) ? "\n" : " # "));
            else t.insert(Below(t.size() + 1), deep);
            return "nesting " + std::to_string(d);
        }
        case 3: {
            static const char* const numbers[] = {"1e400", "-1e400", "1e38", "-1e38", "3.4e38", "3.5e38", "nan", "+nan",
                                                  "-nan", "inf", "-inf", "0", "-0", "-0.0", "1e-45", "1e-300", "-1",
                                                  "2147483648", "-2147483649", "9223372036854775807",
                                                  "9223372036854775808", "-9223372036854775809", "0x7fffffff", "0b1",
                                                  "1_000", "99999", "50001", "1e9", "1.2e19", "1e6", "1000001"};
            const size_t at = NumberAt(t);
            if (at == std::string::npos) return "number (none)";
            size_t end = at;
            while (end < t.size() && (isalnum(static_cast<unsigned char>(t[end])) || t[end] == '.' || t[end] == '-' ||
                                      t[end] == '+' || t[end] == '_'))
                ++end;
            t.replace(at, end - at, Pick(numbers));
            return "number";
        }
        case 4: {
            static const char* const values[] = {"\"text\"", "[1, 2, 3]", "{}", "true", "1979-05-27T07:32:00Z",
                                                 "07:32:00", "[]", "'lit'", "\"\"\"ml\"\"\"", "[[1]]", "{ kind = 1 }",
                                                 "[\"a\", 1]", "\"Ar\"", "\"random-sphere\"", "\"bulk\"", "1.5"};
            const size_t eq = t.find("= ", Below(t.size() + 1));
            if (eq == std::string::npos) return "type (none)";
            size_t end = eq + 2;
            while (end < t.size() && t[end] != '\n' && t[end] != ',' && t[end] != '}') ++end;
            t.replace(eq + 2, end - eq - 2, Pick(values));
            return "type";
        }
        case 5: {
            const std::vector<std::pair<size_t, size_t> > lines = Lines(t);
            const auto l = lines[Below(lines.size())];
            const std::string copy = t.substr(l.first, l.second - l.first) + "\n";
            t.insert(lines[Below(lines.size())].first, copy);
            return "duplicate line";
        }
        case 6: {
            static const char* const pieces[] = {"H", "x", "[", "{", ".", "\xc3\xa9", "\\u00e9", "\\"};
            const size_t n = 100 + Below(Below(2) ? 900 : 6000);
            const char* piece = Pick(pieces);
            std::string s;
            for (size_t k = 0; k < n; ++k) s += piece;
            const size_t q = t.find('"', Below(t.size() + 1));
            if (q != std::string::npos && Below(2)) {
                t.insert(q + 1, s);
            } else {
                const std::vector<std::pair<size_t, size_t> > lines = Lines(t);
                const std::string pair = std::string(n, 'k') + " = \"" + std::string(n, 'v') + "\"\n";
                t.insert(lines[Below(lines.size())].first, pair);
            }
            return "long string " + std::to_string(n);
        }
        case 7: {
            const std::vector<std::pair<size_t, size_t> > lines = Lines(t);
            const auto l = lines[Below(lines.size())];
            t.erase(l.first, std::min(t.size(), l.second + 1) - l.first);
            return "delete line";
        }
        case 8: {
            std::string junk;
            for (size_t k = 1 + Below(8); k > 0; --k) junk += char(m_rng());
            t.insert(Below(t.size() + 1), junk);
            return "random bytes";
        }
        case 9: {
            const std::vector<std::pair<size_t, size_t> > lines = Lines(t);
            auto a = lines[Below(lines.size())], b = lines[Below(lines.size())];
            if (a.first > b.first) std::swap(a, b);
            if (a.first == b.first || a.second >= b.first) return "swap (same)";
            const std::string la = t.substr(a.first, a.second - a.first), lb = t.substr(b.first, b.second - b.first);
            t.replace(b.first, lb.size(), la);
            t.replace(a.first, la.size(), lb);
            return "swap lines";
        }
        case 10: {
            static const char* const headers[] = {"[[group]]\n", "[run]\n", "[group]\n", "[group.location]\n",
                                                  "[[group.velocity]]\n", "format = 1\n", "[[run]]\n",
                                                  "group = []\n", "count = 3\n", "element = \"Kr\"\n"};
            const std::vector<std::pair<size_t, size_t> > lines = Lines(t);
            t.insert(lines[Below(lines.size())].first, Pick(headers));
            return "header";
        }
        case 11: {
            static const char* const openers[] = {"\"\"\"", "'''", "\"", "'", "\\", "#", "\"\\u", "\"\\", "'''\n'"};
            t.insert(Below(t.size() + 1), Pick(openers));
            return "unbalanced string";
        }
        default: {
            // A value of the file repeated into a long line of many values.
            const size_t eq = t.find("= ", Below(t.size() + 1));
            if (eq == std::string::npos) return "many values (none)";
            std::string many = "[";
            for (size_t k = 0, n = 50 + Below(800); k < n; ++k) many += "1.5, ";
            t.insert(eq + 2, many + "1]" + (Below(2) ? " # " : "\n"));
            return "many values";
        }
        }
    }

private:
    // The start of a random number in the text, or npos.
    size_t NumberAt(const std::string& t) {
        std::vector<size_t> starts;
        for (size_t i = 0; i < t.size(); ++i)
            if ((isdigit(static_cast<unsigned char>(t[i])) || t[i] == '-') &&
                (i == 0 || !isalnum(static_cast<unsigned char>(t[i - 1]))))
                starts.push_back(i);
        return starts.empty() ? std::string::npos : starts[Below(starts.size())];
    }

    // [start, end) of every line (end at its '\n' or the end of the text); at least one.
    static std::vector<std::pair<size_t, size_t> > Lines(const std::string& t) {
        std::vector<std::pair<size_t, size_t> > lines;
        size_t start = 0;
        for (;;) {
            const size_t end = t.find('\n', start);
            lines.push_back({start, end == std::string::npos ? t.size() : end});
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    std::mt19937 m_rng;
};

} // namespace

// Mutants of the shipped examples: read, written back and applied, every outcome is a setup or a
// SetupError in the file's name. Bounded by a count of mutants (a few seconds in all).
TEST(SetupFuzz, MutatedExamplesAreReadOrRefusedCleanly) {
    const std::vector<std::string> examples = CvnFiles(CORVANE_EXAMPLES_DIR);
    ASSERT_GE(examples.size(), 4u);
    std::vector<std::string> texts;
    for (const std::string& e : examples) texts.push_back(Slurp(std::string(CORVANE_EXAMPLES_DIR) + "/" + e));

    std::unique_ptr<WorldController> c = NewController(1);
    Mutator m(20240611u);
    const int mutants = 3000;
    int accepted = 0, applied = 0;
    std::set<std::string> reasons;  // the refusals' words after the place, to see the fuzzing reach far
    for (int k = 0; k < mutants; ++k) {
        const size_t which = m.Below(texts.size());
        std::string text = texts[which];
        std::string done;
        for (size_t n = 1 + m.Below(3); n > 0; --n) done += m.Apply(text) + "; ";
        const std::string name = "mutant-" + examples[which];
        const std::string context = "mutant " + std::to_string(k) + " (" + done + ")";
        SetupRecord s;
        try {
            s = ParseSetup(text, name);
        } catch (const SetupError& e) {
            const std::string what = e.what();
            ExpectWellFormed(what, name, context);
            EXPECT_NE(what.find(": line "), std::string::npos) << what << "\n" << context;
            const size_t reason = what.rfind(": ");
            reasons.insert(what.substr(reason + 2, 24));
            continue;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a SetupError: " << e.what() << "\n" << context;
            continue;
        } catch (...) {
            ADD_FAILURE() << "unknown exception\n" << context;
            continue;
        }
        ++accepted;
        EXPECT_EQ(s.name, name);
        EXPECT_EQ(s.group_lines.size(), s.groups.size()) << context;
        // What was accepted is written and read back as the same setup.
        try {
            EXPECT_TRUE(ParseSetup(FormatSetup(s), name) == s) << context;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "written text refused: " << e.what() << "\n" << context;
        }
        try {
            ApplySetup(s, *c);
            ++applied;
        } catch (const SetupError& e) {
            ExpectWellFormed(e.what(), name, context);
        } catch (...) {
            ADD_FAILURE() << "applying threw something else than a SetupError\n" << context;
        }
    }
    // The mutants reach both outcomes and many different refusals; otherwise the test proves little.
    EXPECT_GT(accepted, mutants / 20);
    EXPECT_GT(applied, 0);
    EXPECT_LT(accepted, mutants / 2);
    EXPECT_GE(reasons.size(), 15u);
}

// The files that once crashed the reader, ran for a long time or were accepted with values that
// cannot make a run: each refused with its place and reason.
TEST(SetupFuzz, CorpusIsRefusedWithPlaceAndReason) {
    struct Case {
        const char* file;
        std::string expected;  // what follows "PATH: "; "" for a file that must be accepted
    };
    const std::string nested = "nested deeper than 32 levels of [ ] and { }";
    const std::vector<Case> cases = {
        {"brackets-in-comments.cvn", ""},
        {"brackets-in-strings.cvn",
         "line 8, group 1.element: unknown element \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[...\" (one of"},
        {"bullet-group.cvn", "line 7, group 1.velocity.velocity: Bulk velocity must be at most 100 in magnitude."},
        {"deep-array.cvn", "line 4: " + nested},
        {"deep-inline-table.cvn", "line 4: " + nested},
        {"empty-row.cvn", "line 6, group 1.location.nx: nx must be 1 or more."},
        {"endless-run.cvn",
         "line 4, run.length_ps: Time to Simulate must be greater than 0 and at most 1000000000 ps."},
        {"huge-box.cvn", "line 4, run.box: Boundary Wall must be from 1 to 1000000 angstrom."},
        {"long-dotted-key.cvn", "line 3: a key or table name of more than 32 dotted parts"},
        {"long-element-name.cvn",
         "line 4, group 1.element: unknown element \"ArgonArgonArgonArgonArgonArgonArgonArgon...\" (one of"},
        {"long-line.cvn", "line 3: longer than 1024 characters"},
        {"long-table-header.cvn", "line 3: a key or table name of more than 32 dotted parts"},
        {"negative-cube-edge.cvn", "line 6, group 1.location.size: Edge lengths must be greater than 0."},
        {"negative-radius.cvn", "line 6, group 1.location.radius: Radius must be greater than 0."},
        {"scorching-bath.cvn", "line 5, run.temperature_K: Temperature must be at most 1000000 K."},
        {"scorching-start.cvn", "line 7, group 1.velocity.temperature_K: Temperature must be at most 1000000 K."},
        {"tiny-box.cvn", "line 4, run.box: Boundary Wall must be from 1 to 1000000 angstrom."},
        {"zero-spacing.cvn", "line 6, group 1.location.coef: Spacing must be greater than 0."},
    };
    // Every file of the corpus has its case.
    std::vector<std::string> listed;
    for (const Case& k : cases) listed.push_back(k.file);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(CvnFiles(CORVANE_FUZZ_CORPUS_DIR), listed);

    for (const Case& k : cases) {
        const std::string path = std::string(CORVANE_FUZZ_CORPUS_DIR) + "/" + k.file;
        const std::string got = ReadRefusal(path);
        if (k.expected.empty()) {
            EXPECT_EQ(got, "") << k.file;
            continue;
        }
        EXPECT_EQ(got.rfind(path + ": " + k.expected, 0), 0u) << got;
        ExpectWellFormed(got, path, k.file);
    }
}

// Cases too large to keep as files, made here: the nesting and key lengths that exhausted the
// parser's stack or ran for half a minute, and texts just beyond every limit. Just within the
// limits, the parser copes (also under AddressSanitizer, whose frames are larger).
TEST(SetupFuzz, GeneratedHostileTextsAreRefusedAtTheirLine) {
    const std::string head = "format = 1\n";
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int k = 0; k < n; ++k) r += s;
        return r;
    };
    std::string dotted = "run";
    for (int k = 0; k < 100000; ++k) dotted += ".a";
    std::string many_values = head + "x = [\n";
    for (int k = 0; k < c_setup_max_values / 100 + 1; ++k) many_values += repeat("1,", 100) + "\n";
    many_values += "1]\n";
    // Within the limits: a header and a key of 32 parts, arrays 32 deep, and inline tables 32 deep
    // whose keys have as many parts as fit the line (some 400 levels of tables in all).
    const int parts = c_setup_max_key_parts, levels = c_setup_max_nesting;
    const std::string widest = head + "[" + repeat("t.", parts - 1) + "t]\n" + repeat("k.", parts - 1) + "k = 1\n" +
                               "x = " + repeat("[", levels) + repeat("]", levels) + "\n" +
                               "y = " + repeat("{ " + repeat("a.", 11) + "a = ", levels - 1) + "{}" +
                               repeat(" }", levels - 1) + "\n";
    // Deep nesting on lines of ordinary length, as an array may spread over lines.
    const std::string deep_arrays =
        head + "x = " + repeat(std::string(500, '[') + "\n", 13) + repeat(std::string(500, ']') + "\n", 13);
    const std::string deep_tables =
        head + "x = " + repeat(repeat("{a=", 100) + "\n", 35) + "1" + repeat(std::string(100, '}') + "\n", 35);
    struct Case {
        const char* what;
        std::string text;
        std::string expected;  // what follows "big.cvn: "
    };
    const std::vector<Case> cases = {
        {"arrays 6500 deep", deep_arrays, "line 2: nested deeper than 32 levels of [ ] and { }"},
        {"inline tables 3500 deep", deep_tables, "line 2: nested deeper than 32 levels of [ ] and { }"},
        {"arrays 6100 deep on one line", head + "x = " + std::string(6100, '[') + std::string(6100, ']') + "\n",
         "line 2: longer than 1024 characters"},
        {"arrays 33 deep", head + "x = " + std::string(33, '[') + std::string(33, ']') + "\n",
         "line 2: nested deeper than 32 levels of [ ] and { }"},
        {"dotted key of 100000 parts", head + dotted + " = 1\n", "line 2: longer than 1024 characters"},
        {"dotted key of 33 parts", head + repeat("a.", 32) + "a = 1\n",
         "line 2: a key or table name of more than 32 dotted parts"},
        {"dotted key of 33 parts in an inline table", head + "x = [{}, { " + repeat("a.", 32) + "a = 1 }]\n",
         "line 2: a key or table name of more than 32 dotted parts"},
        {"header of 33 parts", head + "[[" + repeat("a . ", 32) + "a]]\n",
         "line 2: a key or table name of more than 32 dotted parts"},
        {"a 2 MB element name", head + "[[group]]\nelement = \"" + std::string(2 << 20, 'X') + "\"\n",
         "line 3: longer than 1024 characters"},
        {"more lines than a setup has", head + std::string(c_setup_max_lines, '\n'),
         "line " + std::to_string(c_setup_max_lines + 1) + ": more than 100000 lines, too many for a setup"},
        {"more values than a setup has", many_values, "more than 100000 values, too many for a setup"},
        {"5 MB of text", std::string(5 << 20, '\n'), "larger than 4194304 bytes (4 MiB), too large for a setup"},
        {"at the limits", widest, "line 2, t: unknown key"},
    };
    for (const Case& k : cases) {
        const std::string got = Refusal(k.text, "big.cvn");
        if (k.expected.find("line ") == 0)
            EXPECT_EQ(got.rfind("big.cvn: " + k.expected, 0), 0u) << k.what << ": " << got;
        else
            EXPECT_NE(got.find(k.expected), std::string::npos) << k.what << ": " << got;
        ExpectWellFormed(got, "big.cvn", k.what);
    }
}

// The scan before parsing follows strings and comments: brackets, dots and quotes inside them do
// not count, and each kind of string ends where TOML ends it (a backslash escapes only in basic
// strings; a multi-line string takes up to two quotes before its closing three). Each text hides
// or shows brackets 40 deep.
TEST(SetupFuzz, TheScanFollowsStringsAndComments) {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string nested = "nested deeper than 32 levels of [ ] and { }";
    struct Case {
        std::string text;
        std::string expected;  // what follows "scan.cvn: "; "" when accepted
    };
    const std::vector<Case> cases = {
        // Hidden in strings and comments: the scan lets them through to the reader.
        {"format = 1\nx = \"" + deep + "\"\n", "line 2, x: unknown key"},
        {"format = 1\nx = '" + deep + "'\n", "line 2, x: unknown key"},
        {"format = 1\nx = \"\\\"" + deep + "\"\n", "line 2, x: unknown key"},  // after an escaped quote
        {"format = 1\nx = \"\"\"\n\"\"" + deep + "\n\"\"\"\n", "line 2, x: unknown key"},
        {"format = 1\nx = '''\n" + deep + "'''\n", "line 2, x: unknown key"},
        {"format = 1 # " + deep + "\n", ""},
        {"format = 1\n\"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.A.B.C.D.E.F.G\" = 1\n",
         "line 2, a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t....: unknown key"},
        // Shown after strings that end: the scan must see them.
        {"format = 1\nx = ['a\\', " + deep + "]\n", "line 2: " + nested},  // no escapes in literal strings
        {"format = 1\nx = [\"a\\\\\", " + deep + "]\n", "line 2: " + nested},  // an escaped backslash
        {"format = 1\nx = [\"\"\"a\"\"\"\", " + deep + "]\n", "line 2: " + nested},  // a quote, then the closing three
        {"format = 1\nx = [\"\"\"\na\\\n\"\"\"\"\", " + deep + "]\n", "line 4: " + nested},  // a continuation
        {"format = 1\nx = ['''a\\''', " + deep + "]\n", "line 2: " + nested},
        {"format = 1\nx = [\"#\", " + deep + "]\n", "line 2: " + nested},
        {"format = 1 # \"\nx = " + deep + "\n", "line 2: " + nested},  // a quote in a comment
        {"format = 1\nx = \"never closed\ny = " + deep + "\n", "line 3: " + nested},
    };
    for (const Case& k : cases) {
        const std::string got = Refusal(k.text, "scan.cvn");
        if (k.expected.empty()) EXPECT_EQ(got, "") << k.text;
        else EXPECT_EQ(got.rfind("scan.cvn: " + k.expected, 0), 0u) << k.text << "\n" << got;
    }
}

// A file of exactly the largest size is read; one byte more is refused without being parsed.
TEST_F(TempDir, FilesAreReadUpToTheSizeLimit) {
    std::string text = "format = 1\n";
    const std::string comment = "# " + std::string(1000, '.') + "\n";
    while (text.size() + comment.size() <= size_t(c_setup_max_bytes)) text += comment;
    text += std::string(size_t(c_setup_max_bytes) - text.size(), '\n');
    ASSERT_EQ(text.size(), size_t(c_setup_max_bytes));
    const std::string limit = dir + "/limit.cvn";
    std::ofstream(limit, std::ios::binary) << text;
    EXPECT_EQ(ReadRefusal(limit), "");
    const std::string over = dir + "/over.cvn";
    std::ofstream(over, std::ios::binary) << text << "\n";
    EXPECT_EQ(ReadRefusal(over), over + ": larger than 4194304 bytes (4 MiB), too large for a setup");
    // A long file of no setup at all: refused by its size before a byte is read.
    const std::string big = dir + "/big.cvn";
    {
        std::ofstream out(big, std::ios::binary);
        const std::string block(1 << 20, '[');
        for (int k = 0; k < 52; ++k) out << block;
    }
    EXPECT_EQ(ReadRefusal(big), big + ": larger than 4194304 bytes (4 MiB), too large for a setup");
}

// Only regular files are read: a directory, an endless device and a FIFO without a writer are
// refused at once, none of them read or waited on.
TEST_F(TempDir, OnlyRegularFilesAreRead) {
    const std::string fifo = dir + "/pipe.cvn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/zero.cvn";
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    for (const std::string& path : {dir, std::string("/dev/zero"), link, fifo}) {
        // Should the reader wait on the FIFO after all, a writer opened and closed here ends the
        // wait, so the test fails instead of hanging.
        std::future<std::string> got = std::async(std::launch::async, [&] { return ReadRefusal(path); });
        if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << path << ": still reading";
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        EXPECT_EQ(got.get(), path + ": not a regular file");
    }
    // A link to a regular file is that file.
    const std::string real = dir + "/real.cvn", alias = dir + "/alias.cvn";
    std::ofstream(real) << "format = 1\n";
    ASSERT_EQ(symlink(real.c_str(), alias.c_str()), 0);
    EXPECT_EQ(ReadRefusal(alias), "");
}
