/*
 * Turns arbitrary names into file names that common file systems accept and that do not clash
 * within one set. SafeFileStem cleans each name on its own, joins the results and limits the
 * length; UniqueNames then adds the extension and, where needed, a number. Comparisons are made on
 * lowercased copies, while the names handed out keep their case.
 */
#include "text/file_names.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace layerblend::cli {
namespace {

// Limits the stem alone; a number and the extension come on top.
constexpr size_t kMaxStemBytes = 100;

std::string Folded(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string SafeName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            // The test for b < 32 must come first: strchr also finds the terminating zero, so it
            // would match a zero byte too.
            out += (b < 32 || b == 127 || std::strchr("/\\:*?\"<>|", char(b))) ? '_' : char(b);
            ++i;
            continue;
        }
        // A valid sequence is kept whole; otherwise a single byte becomes an underscore and
        // reading resumes at the next one.
        const size_t n = Utf8SequenceAt(name, i);
        if (n) {
            out.append(name, i, n);
            i += n;
        } else {
            out += '_';
            ++i;
        }
    }
    // Spaces and dots go from both ends, so " .a/b. " gives "a_b", while "" and ".." give
    // "unnamed".
    const size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) return "unnamed";
    out = out.substr(first, out.find_last_not_of(" .") - first + 1);
    // CON, PRN, AUX, NUL, COM1-9 and LPT1-9, also with an extension.
    const std::string base = Folded(out.substr(0, out.find('.')));
    const bool device = base == "con" || base == "prn" || base == "aux" || base == "nul" ||
                        (base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
                         base[3] >= '1' && base[3] <= '9');
    // "Con.txt" becomes "_Con.txt": Windows reserves the device name whatever its case or
    // extension.
    return device ? "_" + out : out;
}

// At most `bytes` bytes, never within a character.
std::string CutTo(const std::string& s, size_t bytes) {
    if (s.size() <= bytes) return s;
    // s[end] is the first byte dropped. While it is a continuation byte, the cut moves back: "aé"
    // cut to 2 bytes gives "a".
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) >> 6) == 2) --end;
    return s.substr(0, end);
}

}  // namespace

std::string SafeFileStem(const std::vector<std::string>& names) {
    std::string stem;
    for (size_t i = 0; i < names.size(); ++i) stem += (i ? "--" : "") + SafeName(names[i]);
    return CutTo(stem, kMaxStemBytes);
}

UniqueNames::UniqueNames(std::set<std::string> taken) {
    for (const std::string& name : taken) taken_.insert(Folded(name));
}

std::string UniqueNames::Take(const std::string& stem, const std::string& extension) {
    std::string name = stem + extension;
    // With "Sky.png" taken, stem "sky" gives "sky-2.png", then "sky-3.png".
    for (int n = 2; taken_.count(Folded(name)); ++n) name = stem + "-" + std::to_string(n) + extension;
    taken_.insert(Folded(name));
    return name;
}

}  // namespace layerblend::cli
