/*
 * Draws small random item strings, encodes them into a caller-owned SaSource, and sets and
 * restores the engine's tuning around a run. Strings from random_strings can be extended by
 * add_filler and then handed to a Source, which encodes each item for its kind and keeps the
 * buffers that its SaSource points into. Separately, apply changes engine-wide settings that last
 * until TuningGuard resets them, and poll_log records in a PollLog how the polls advance.
 */
#include "sa_sources.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sa_internal.hpp"

namespace sfa_test {

// The lead byte's high bits give the sequence length, and each later byte carries six bits: 0x20AC
// becomes E2 82 AC.
void put_utf8(uint32_t cp, std::string *out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

Strings from_text(const std::vector<std::string> &texts) {
    Strings out;
    for (const std::string &t : texts) out.push_back(Items(t.begin(), t.end()));
    return out;
}

Source::Source(int kind, const Strings &strings) : kind_(kind) {
    bytes_.resize(strings.size());
    for (size_t s = 0; s < strings.size(); ++s) {
        std::string &b = bytes_[s];
        for (uint32_t v : strings[s]) {
            if (kind == SFA_SA_BYTES) {
                b.push_back(static_cast<char>(v));
            } else if (kind == SFA_SA_UTF8) {
                put_utf8(v, &b);
            } else {
                char raw[4];
                std::memcpy(raw, &v, 4);
                b.append(raw, 4);
            }
        }
        // SFA_SA_IDS lengths count four-byte items, the other kinds count bytes, so the single
        // item 0x20AC has length 3 under SFA_SA_UTF8.
        lengths_.push_back(kind == SFA_SA_IDS ? strings[s].size() : b.size());
    }
    finish();
}

Source::Source(int kind, const std::vector<std::string> &raw) : kind_(kind), bytes_(raw) {
    for (const std::string &b : bytes_) lengths_.push_back(b.size());
    finish();
}

// Must run after the last change to bytes_ and lengths_, because source_ keeps raw pointers into
// them and growth could move the buffers.
void Source::finish() {
    for (const std::string &b : bytes_) data_.push_back(b.empty() ? nullptr : b.data());
    source_.kind = kind_;
    source_.string_count = bytes_.size();
    source_.data = data_.empty() ? nullptr : data_.data();
    source_.lengths = lengths_.empty() ? nullptr : lengths_.data();
}

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

// The draws share one rng, so adding, dropping or reordering one changes every later string of the
// same seed. The sizes used as a modulus for the row's shape must not be 0.
Strings random_strings(std::mt19937 &rng, const Row &row, const Sizes &sizes) {
    const size_t alphabet_size = 1 + rng() % std::min<size_t>(4, row.pool.size());
    std::vector<uint32_t> alphabet = row.pool;
    std::shuffle(alphabet.begin(), alphabet.end(), rng);
    alphabet.resize(alphabet_size);
    auto letter = [&]() { return alphabet[rng() % alphabet.size()]; };

    Strings out(1 + rng() % (row.shape == kRandom ? sizes.strings : sizes.shaped_strings));
    Items base;
    if (row.shape == kMutated)
        for (size_t i = 0, n = 260 + rng() % sizes.base_extra; i < n; ++i) base.push_back(letter());
    for (size_t s = 0; s < out.size(); ++s) {
        Items &x = out[s];
        const unsigned pick = rng() % 8;
        if (pick == 0) continue;  // empty
        // Copies only from earlier strings, so the first string falls through and is drawn afresh;
        // the copied string may itself be empty.
        if (pick == 1 && s > 0) {
            x = out[rng() % s];  // duplicate
            continue;
        }
        if (row.shape == kRandom) {
            for (size_t i = 0, n = rng() % 13; i < n; ++i) x.push_back(letter());
        } else if (row.shape == kPeriodic) {
            Items period;
            for (size_t i = 0, p = 1 + rng() % 3; i < p; ++i) period.push_back(letter());
            for (size_t i = 0, n = 200 + rng() % sizes.run_extra; i < n; ++i)
                x.push_back(period[i % period.size()]);
            if (rng() % 2) x.push_back(letter());
        } else {
            // At most 39 items go from the front and 19 from the back of a base of at least 260,
            // so a copy keeps 202 or more and the modulus below is never 0.
            const size_t from = rng() % 40;
            x.assign(base.begin() + static_cast<std::ptrdiff_t>(from),
                     base.end() - static_cast<std::ptrdiff_t>(rng() % 20));
            for (int c = 0, changes = static_cast<int>(rng() % sizes.changes); c < changes; ++c)
                x[rng() % x.size()] = letter();
        }
    }
    // Cutting from the end keeps the indexes of the remaining strings, and no duplicate loses its
    // model, which always comes earlier.
    if (row.shape != kRandom) out.resize(std::min<size_t>(out.size(), sizes.keep));
    return out;
}

void add_filler(Filler f, Strings *strings) {
    switch (f) {
    case kNoFiller: break;
    case kAllBytes: {
        Items all;
        for (uint32_t b = 0; b < 256; ++b) all.push_back(b);
        strings->push_back(all);
        break;
    }
    case kIds300:
        for (uint32_t i = 0; i < 300; ++i) strings->push_back(Items{0x40000000u + i});
        break;
    case kIds65536:
    case kIds16M: {
        Items all(f == kIds65536 ? 65536 : (1u << 24));
        for (uint32_t i = 0; i < all.size(); ++i) all[i] = 0x40000000u + i;
        strings->push_back(std::move(all));
        break;
    }
    }
}

std::string test_name(const char *name) {
    std::string out;
    // The cast matters because isalnum is undefined for negative char values. Names differing only
    // in punctuation collide: "a-b" and "a b" both give "a_b".
    for (const char *c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

const Setting kSettings[4] = {
    {"32-bit, one thread", 0, 1, 0, 0},
    {"64-bit, one thread", 1, 1, 0, 0},
    {"32-bit, 3 threads in short ranges", 0, 3, 5, 8},
    {"64-bit, 4 threads in short ranges", 1, 4, 3, 2},
};

// Leaves s.threads alone; the caller has to pass it on.
void apply(const Setting &s) {
    sfa_sa_set_wide_threshold(s.wide_threshold);
    sfa_sa_set_tuning(s.poll_interval, s.parallel_min);
}

TuningGuard::~TuningGuard() {
    sfa_sa_set_wide_threshold(0);
    sfa_sa_set_tuning(0, 0);
    // Reset too, although apply never sets it, to cover tests that set the cap themselves.
    sfa_sa_set_window_cap(0);
}

int poll_log(int phase, uint64_t done, uint64_t total, void *data) {
    PollLog *log = static_cast<PollLog *>(data);
    ++log->calls;
    if (done > total || phase < log->last_phase || phase < 0 || phase > log->max_phase)
        log->ordered = false;
    log->last_phase = phase;
    // Calls count from 1, so a stop_at of 0 never matches, and only the one matching call returns
    // 1.
    return log->calls == log->stop_at;
}

}  // namespace sfa_test
