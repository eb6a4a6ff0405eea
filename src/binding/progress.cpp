/*
 * progress.cpp: the progress hook of tree builds started from R.
 *
 * The engine calls the hook every few thousand items, counted across the
 * whole set.  The hook asks R whether the user pressed Ctrl-C inside
 * R_ToplevelExec, which catches the jump that R_CheckUserInterrupt makes on
 * an interrupt: R never unwinds through the engine's frames, and the
 * insertion under way is taken back out by the engine itself when the hook
 * returns non-zero.  The bar is drawn on standard error once a build has run
 * for a second, so short builds print nothing.
 *
 * The searches on the suffix array draw one bar per call through
 * zzr_progress_step: the engine numbers the phases of each operation from 0,
 * so the bar follows the operations the call said it runs (a build, then the
 * search) and maps (operation, phase, done, total) to a named stage and to
 * one overall percent, each stage weighed by the time it took on a real
 * input.
 *
 * The bar is drawn natively, with REprintf, in both looks.  cli is asked
 * once per bar, from the calling thread inside R_tryEvalSilent (R's own
 * R_ToplevelExec), for the characters of its bars, so an error or an
 * interrupt there cannot unwind through the engine.  The bar itself is not
 * one of cli's: a cli bar lives in cli's registry until cli_progress_done()
 * is called, and an entry point leaves through R errors raised after the
 * engine returns, so nothing would close it; each update would also evaluate
 * cli's templates in R between two polls of the engine.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "sa_binding.h"

namespace {

// Items between two polls: a poll costs microseconds, an item well under one.
constexpr uint32_t kPollEvery = 1u << 15;
bool show_progress = false;
double bar_after_seconds = 1.0;

// ---------------------------------------------------------------------------
// The look of a bar: cli's characters when cli is installed and the session
// is interactive (the package's progress_look() says), the plain one
// otherwise.

struct Look {
    bool cli;
    char complete[64];
    char incomplete[64];
};

Look plain_look()
{
    Look look{false, "=", " "};
    return look;
}

void copy_glyph(SEXP value, R_xlen_t i, char *out, size_t size)
{
    const char *text = Rf_translateCharUTF8(STRING_ELT(value, i));
    if (std::strlen(text) < size) std::strcpy(out, text);
}

// Called once per bar, on the calling thread.  R_tryEvalSilent runs the call
// inside R_ToplevelExec: an R error or an interrupt in it ends there, and the
// bar falls back to the plain look.
Look ask_look()
{
    Look look = plain_look();
    SEXP ns = R_FindNamespace(Rf_mkString("Zazirezo"));
    if (TYPEOF(ns) != ENVSXP) return look;
    Rf_protect(ns);
    SEXP call = Rf_protect(Rf_lang1(Rf_install("progress_look")));
    int failed = 0;
    SEXP value = R_tryEvalSilent(call, ns, &failed);
    if (!failed && TYPEOF(value) == STRSXP && XLENGTH(value) == 2 &&
        STRING_ELT(value, 0) != NA_STRING && STRING_ELT(value, 1) != NA_STRING) {
        Rf_protect(value);
        look.cli = true;
        std::strcpy(look.complete, "#");
        std::strcpy(look.incomplete, " ");
        copy_glyph(value, 0, look.complete, sizeof look.complete);
        copy_glyph(value, 1, look.incomplete, sizeof look.incomplete);
        Rf_unprotect(1);
    }
    Rf_unprotect(2);
    return look;
}

// "3s", "1m 5s", "2h 10m", as cli gives the time left; "?" before it is known.
void format_eta(double seconds, char *out, size_t size)
{
    if (!(seconds >= 0) || seconds > 1e6) {
        std::snprintf(out, size, "?");
    } else if (seconds < 60) {
        std::snprintf(out, size, "%.0fs", seconds);
    } else if (seconds < 3600) {
        std::snprintf(out, size, "%dm %ds", static_cast<int>(seconds) / 60,
                      static_cast<int>(seconds) % 60);
    } else {
        std::snprintf(out, size, "%dh %dm", static_cast<int>(seconds) / 3600,
                      static_cast<int>(seconds) / 60 % 60);
    }
}

// One line of a bar, drawn over the last: "<what> [===   ]  nn%" plainly,
// "<what> ■■■■■      nn% | ETA: 3s" in cli's look (cli's default format).
// Every line of a bar has the same width, so nothing of a longer one stays.
void draw_line(const Look &look, const char *what, int percent, double eta)
{
    const int width = look.cli ? 30 : 40;
    const int filled = percent * width / 100;
    std::string bar;
    for (int i = 0; i < width; ++i) bar += i < filled ? look.complete : look.incomplete;
    if (look.cli) {
        char left[32];
        format_eta(eta, left, sizeof left);
        REprintf("\r%s %s %3d%% | ETA: %-7s", what, bar.c_str(), percent, left);
    } else {
        REprintf("\r%s [%s] %3d%%", what, bar.c_str(), percent);
    }
}

Look tree_look = plain_look();

struct BuildProgress {
    uint64_t total_items;  // items of all members
    std::chrono::steady_clock::time_point started;
    bool bar_drawn;
    int last_percent;
};

void draw_bar(BuildProgress *p, uint64_t done)
{
    int percent = p->total_items == 0 ? 100 : static_cast<int>(100 * done / p->total_items);
    if (percent > 100) percent = 100;
    if (p->bar_drawn && percent == p->last_percent) return;
    if (!p->bar_drawn) tree_look = ask_look();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p->started;
    const double eta = percent > 0 ? elapsed.count() * (100 - percent) / percent : -1;
    draw_line(tree_look, "Building suffix tree", percent, eta);
    p->bar_drawn = true;
    p->last_percent = percent;
}

int progress_hook(uint64_t items_done, void *data)
{
    BuildProgress *p = static_cast<BuildProgress *>(data);
    if (zzr_user_interrupted()) return 1;
    if (show_progress) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p->started;
        if (p->bar_drawn || elapsed.count() >= bar_after_seconds)
            draw_bar(p, items_done);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The stages of the searches on the suffix array.
//
// An operation is one engine call (a build, a search); its phases are the
// engine's (suffix_array.h, SaPollFn).  Weights are the seconds each phase
// took on the 26,454 fruit-fly upstream sequences of Biostrings'
// dm3_upstream2000.fa.gz (52.9 million bases), on 2 threads: the build
// 0.013 s ranking the items, 0.036 joining them, 3.1 sorting the suffixes
// (one thread whatever the setting), then 0.35, 0.17 and 0.27 for the three
// LCP passes (on 1 thread 0.57, 0.30, 0.45; on 7, 0.11, 0.05, 0.10); the
// longest repeats 0.03 s, the longest common substrings 1.9 s, each pass of
// the passages (min_length 300) 3.6 s and 0.18 s ordering them, the matches
// of half the records against the other half (min_length 100) 1.6 s.  The
// look-ups of patterns depend on the patterns more than on the text: their
// two phases weigh the same.  A phase of no weight still names its stage.

struct Operation {
    int phases;
    const char *stage[6];
    double weight[6];
    bool locates;  // its last phase runs only when the call locates
};

const Operation kBuild = {6,
                          {"ranking items", "joining strings", "sorting suffixes", "LCP", "LCP",
                           "LCP"},
                          {0.013, 0.036, 3.1, 0.35, 0.17, 0.27},
                          false};
const Operation kRestore = {6,
                            {"ranking items", "joining strings", "checking the order", "LCP",
                             "LCP", "LCP"},
                            {0.013, 0.036, 0.4, 0.35, 0.17, 0.27},
                            false};
const Operation kRepeated = {3, {"searching", "collecting answers", "locating"},
                             {0.001, 0.025, 0.006}, true};
const Operation kShared = {3, {"searching", "collecting answers", "locating"},
                           {1.9, 0.04, 0.006}, true};
const Operation kPassages = {3, {"finding passages", "ordering passages", "locating"},
                             {3.6, 0.18, 0.005}, true};
const Operation kMatches = {3, {"reading text", "matching", "writing matches"},
                            {0.001, 1.6, 0.035}, false};
const Operation kFind = {2, {"reading text", "looking up patterns"}, {1, 1}, false};
const Operation kOther = {6, {"step 1", "step 2", "step 3", "step 4", "step 5", "step 6"},
                          {1, 1, 1, 1, 1, 1}, false};

// The operations of a call, in order, whether each locates, and the label
// of its bar.
struct Plan {
    int count;
    const Operation *operation[3];
    bool located[3];
    const char *label;
};

Plan plan_of(ZzrWork work, bool builds, bool located)
{
    Plan plan{0, {nullptr, nullptr, nullptr}, {located, located, located}, "Searching"};
    const bool build_first = builds && work != ZZR_WORK_INDEX && work != ZZR_WORK_RESTORE &&
                             work != ZZR_WORK_OTHER && work != ZZR_WORK_FIND;
    if (build_first) plan.operation[plan.count++] = &kBuild;
    switch (work) {
    case ZZR_WORK_INDEX:
        plan.operation[plan.count++] = &kBuild;
        plan.label = "Suffix array";
        break;
    case ZZR_WORK_RESTORE:
        plan.operation[plan.count++] = &kRestore;
        plan.label = "Suffix array";
        break;
    case ZZR_WORK_REPEATED:
        plan.operation[plan.count++] = &kRepeated;
        plan.label = "Longest repeats";
        break;
    case ZZR_WORK_SHARED:
        plan.operation[plan.count++] = &kShared;
        plan.label = "Longest common";
        break;
    case ZZR_WORK_PASSAGES:
        plan.operation[plan.count++] = &kPassages;
        plan.label = "Passages";
        break;
    case ZZR_WORK_PASSAGES_LOCATED:
        // Counted first, then located.
        plan.located[plan.count] = false;
        plan.operation[plan.count++] = &kPassages;
        plan.located[plan.count] = true;
        plan.operation[plan.count++] = &kPassages;
        plan.label = "Passages";
        break;
    case ZZR_WORK_MATCHES:
        plan.operation[plan.count++] = &kMatches;
        plan.label = "Matches";
        break;
    case ZZR_WORK_FIND:
        plan.operation[plan.count++] = &kFind;
        plan.label = "Patterns";
        break;
    default:
        plan.operation[plan.count++] = &kOther;
        break;
    }
    return plan;
}

double phase_weight(const Plan &plan, int at, int phase)
{
    const Operation &op = *plan.operation[at];
    return op.locates && !plan.located[at] && phase == op.phases - 1 ? 0 : op.weight[phase];
}

double operation_weight(const Plan &plan, int at)
{
    double sum = 0;
    for (int i = 0; i < plan.operation[at]->phases; ++i) sum += phase_weight(plan, at, i);
    return sum;
}

// Past its expected share, a phase that reports no progress of its own (the
// suffix sort says 0 of 1 until it ends) is shown up to this much of its
// share from the time it has taken.
constexpr double kGuessedAtMost = 0.9;

int add_length(ItemString *member, void *total)
{
    *static_cast<uint64_t *>(total) += sfa_string_length(member);
    return 1;
}

void check_interrupt(void *)
{
    R_CheckUserInterrupt();
}

}  // namespace

int zzr_user_interrupted(void)
{
    return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

void zzr_print_bar(const char *what, int percent)
{
    draw_line(plain_look(), what, percent, -1);
}

double zzr_progress_step(ZzrSearchProgress *bar, int phase, uint64_t done, uint64_t total,
                         double seconds, const char **stage)
{
    const Plan plan = plan_of(bar->work, bar->builds, bar->located);
    // Phases never go back within an operation: one that does starts the next.
    if (bar->operation < 0 || phase < bar->last_phase) {
        ++bar->operation;
        bar->operation_from = bar->overall;
        bar->phase_began = seconds;
    } else if (phase != bar->last_phase) {
        bar->phase_began = seconds;
    }
    bar->last_phase = phase;

    const int at = bar->operation < plan.count ? bar->operation : plan.count - 1;
    const Operation &op = *plan.operation[at];
    const int ph = phase < 0 ? 0 : phase < op.phases ? phase : op.phases - 1;
    *stage = op.stage[ph];
    if (bar->operation >= plan.count) return (bar->part + bar->overall) / bar->parts;  // hold

    double whole = 0, before = 0;
    for (int i = 0; i < plan.count; ++i) {
        whole += operation_weight(plan, i);
        if (i < at) before += operation_weight(plan, i);
    }
    for (int i = 0; i < ph; ++i) before += phase_weight(plan, at, i);
    const double weight = phase_weight(plan, at, ph);
    double within;
    if (total > 1 || done > 0) {
        within = total == 0 ? 1 : static_cast<double>(done) / static_cast<double>(total);
    } else {
        // No count of its own: the phase is expected to take its weight's
        // share of the time the stages before it took.
        const double expected = before > 0 ? bar->phase_began * weight / before : 0;
        within = expected > 0 ? (seconds - bar->phase_began) / expected : 0;
        if (within > kGuessedAtMost) within = kGuessedAtMost;
    }
    double overall = whole > 0 ? (before + weight * within) / whole : 1;
    if (overall > 1) overall = 1;
    if (overall > bar->overall) bar->overall = overall;
    return (bar->part + bar->overall) / bar->parts;
}

void zzr_progress_next_part(ZzrSearchProgress *bar)
{
    if (bar->part + 1 >= bar->parts) return;
    ++bar->part;
    bar->operation = -1;
    bar->last_phase = -1;
    bar->operation_from = 0;
    bar->overall = 0;
}

void zzr_draw_search_bar(ZzrSearchProgress *bar, const char *stage, int percent, double seconds)
{
    static Look look = plain_look();
    if (bar->look < 0) {
        look = ask_look();
        bar->look = look.cli ? 1 : 0;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s: %-19s", plan_of(bar->work, bar->builds, bar->located).label, stage);
    const double eta = percent > 0 ? seconds * (100 - percent) / percent : -1;
    draw_line(look, what, percent, eta);
}

SuffixTree *zzr_build_tree(StringSet *set, ZzrBuild *outcome)
{
    *outcome = ZZR_BUILD_NOMEM;
    SuffixTree *tree = sfa_tree_new(nullptr);
    if (tree == nullptr) return nullptr;

    BuildProgress progress = {0, std::chrono::steady_clock::now(), false, -1};
    sfa_stringset_foreach(set, add_length, &progress.total_items);
    sfa_set_progress(progress_hook, &progress, kPollEvery);
    // Members in set order from the head, as sfa_tree_new inserts them.  The
    // hook counts items across members, so short strings are polled too.
    int32_t result = SFA_INSERT_DONE;
    for (ItemString *member = set ? set->first : nullptr; member != nullptr;
         member = member->set_next) {
        result = sfa_tree_add_string_checked(tree, member);
        if (result != SFA_INSERT_DONE) break;
    }
    sfa_set_progress(nullptr, nullptr, 0);

    if (progress.bar_drawn) {
        if (result == SFA_INSERT_DONE) draw_bar(&progress, progress.total_items);
        REprintf("\n");
    }
    if (result != SFA_INSERT_DONE) {
        sfa_tree_free(tree);
        *outcome = result == SFA_INSERT_INTERRUPTED ? ZZR_BUILD_INTERRUPTED
                   : result == SFA_INSERT_TOO_LARGE ? ZZR_BUILD_TOO_LARGE
                                                    : ZZR_BUILD_NOMEM;
        return nullptr;
    }
    *outcome = ZZR_BUILD_DONE;
    return tree;
}

ZZR_EXPORT SEXP R_setBuildProgress(SEXP flag)
{
    const bool before = show_progress;
    if (TYPEOF(flag) == REALSXP && Rf_length(flag) == 1 && REAL(flag)[0] >= 0) {
        show_progress = true;
        bar_after_seconds = REAL(flag)[0];
    } else {
        show_progress = TYPEOF(flag) == LGLSXP && Rf_length(flag) == 1 && LOGICAL(flag)[0] == TRUE;
        bar_after_seconds = 1.0;
    }
    return Rf_ScalarLogical(before ? TRUE : FALSE);
}
