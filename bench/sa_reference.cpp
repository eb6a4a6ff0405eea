#include "sa_reference.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include <divsufsort.h>

namespace sfa_bench {

namespace {

struct SuffixArray {
    std::vector<int32_t> sa;
    std::vector<int32_t> lcp;  // lcp[r]: common prefix of sa[r-1] and sa[r]; lcp[0] = 0
};

// Kasai's linear LCP; with a separator, a common prefix ends before it.
SuffixArray build(const std::string &text, int separator) {
    const int32_t n = static_cast<int32_t>(text.size());
    SuffixArray out;
    out.sa.resize(static_cast<size_t>(n));
    if (n == 0) return out;
    if (divsufsort(reinterpret_cast<const sauchar_t *>(text.data()), out.sa.data(), n) != 0)
        throw std::runtime_error("divsufsort failed");
    std::vector<int32_t> rank(static_cast<size_t>(n));
    for (int32_t r = 0; r < n; r++) rank[static_cast<size_t>(out.sa[static_cast<size_t>(r)])] = r;
    out.lcp.assign(static_cast<size_t>(n), 0);
    int32_t h = 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t r = rank[static_cast<size_t>(i)];
        if (r == 0) {
            h = 0;
            continue;
        }
        int32_t j = out.sa[static_cast<size_t>(r - 1)];
        while (i + h < n && j + h < n && text[static_cast<size_t>(i + h)] == text[static_cast<size_t>(j + h)] &&
               static_cast<unsigned char>(text[static_cast<size_t>(i + h)]) != separator)
            h++;
        out.lcp[static_cast<size_t>(r)] = h;
        if (h > 0) h--;
    }
    return out;
}

Answers collect(const std::string &text, const std::vector<int32_t> &starts, uint32_t length) {
    Answers a;
    a.length = length;
    for (int32_t s : starts) a.texts.push_back(text.substr(static_cast<size_t>(s), length));
    std::sort(a.texts.begin(), a.texts.end());
    a.texts.erase(std::unique(a.texts.begin(), a.texts.end()), a.texts.end());
    return a;
}

}  // namespace

Answers sa_longest_repeated(const std::string &text, int separator) {
    SuffixArray s = build(text, separator);
    int32_t best = 0;
    for (int32_t v : s.lcp) best = std::max(best, v);
    std::vector<int32_t> starts;
    if (best > 0)
        for (size_t r = 1; r < s.lcp.size(); r++)
            if (s.lcp[r] == best) starts.push_back(s.sa[r]);
    return collect(text, starts, static_cast<uint32_t>(best));
}

Answers sa_longest_common(const std::vector<std::string> &docs, char separator) {
    return sa_longest_shared(docs, docs.size(), separator);
}

Answers sa_longest_shared(const std::vector<std::string> &docs, size_t k, char separator) {
    if (k == 0 || k > docs.size()) return Answers{};
    if (k == 1) {
        // Every substring of a document occurs in one: the longest documents.
        size_t best = 0;
        for (const std::string &d : docs) best = std::max(best, d.size());
        Answers a;
        a.length = static_cast<uint32_t>(best);
        if (best > 0)
            for (const std::string &d : docs)
                if (d.size() == best) a.texts.push_back(d);
        std::sort(a.texts.begin(), a.texts.end());
        a.texts.erase(std::unique(a.texts.begin(), a.texts.end()), a.texts.end());
        return a;
    }
    std::string text;
    std::vector<int32_t> doc_of;
    for (size_t d = 0; d < docs.size(); d++) {
        text += docs[d];
        text += separator;
        doc_of.insert(doc_of.end(), docs[d].size() + 1, static_cast<int32_t>(d));
    }
    SuffixArray s = build(text, static_cast<unsigned char>(separator));
    const size_t n = s.sa.size();
    // Sliding window over suffix-array ranks: for each right end, the
    // shortest window that still holds suffixes of k different documents;
    // its common prefix is the minimum of the LCP values inside, kept in a
    // monotone deque.  The left end only moves right, so the pass is linear.
    std::vector<int32_t> in_window(docs.size(), 0);
    size_t covered = 0;
    std::deque<size_t> mins;  // ranks r in (left, right] with increasing lcp[r]
    int32_t best = 0;
    std::vector<int32_t> starts;
    size_t left = 0;
    for (size_t right = 0; right < n; right++) {
        if (right > 0) {
            while (!mins.empty() && s.lcp[mins.back()] >= s.lcp[right]) mins.pop_back();
            mins.push_back(right);
        }
        if (in_window[static_cast<size_t>(doc_of[static_cast<size_t>(s.sa[right])])]++ == 0) covered++;
        while (covered >= k && left < right) {
            size_t d = static_cast<size_t>(doc_of[static_cast<size_t>(s.sa[left])]);
            if (in_window[d] == 1 && covered == k) break;
            if (--in_window[d] == 0) covered--;
            left++;
            while (!mins.empty() && mins.front() <= left) mins.pop_front();
        }
        if (covered >= k) {
            int32_t common = s.lcp[mins.front()];
            if (common > best) {
                best = common;
                starts.clear();
            }
            if (common == best && common > 0) starts.push_back(s.sa[right]);
        }
    }
    return collect(text, starts, static_cast<uint32_t>(best));
}

}  // namespace sfa_bench
