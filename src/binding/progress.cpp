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
 */
#include "progress.h"

#include <chrono>

namespace {

// Items between two polls: a poll costs microseconds, an item well under one.
constexpr uint32_t kPollEvery = 1u << 15;
constexpr double kBarAfterSeconds = 1.0;
bool show_progress = false;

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
    zzr_print_bar("Building suffix tree", percent);
    p->bar_drawn = true;
    p->last_percent = percent;
}

int progress_hook(uint64_t items_done, void *data)
{
    BuildProgress *p = static_cast<BuildProgress *>(data);
    if (zzr_user_interrupted()) return 1;
    if (show_progress) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p->started;
        if (p->bar_drawn || elapsed.count() >= kBarAfterSeconds)
            draw_bar(p, items_done);
    }
    return 0;
}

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
    constexpr int kBarWidth = 40;
    const int filled = percent * kBarWidth / 100;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '=' : ' ';
    bar[kBarWidth] = '\0';
    REprintf("\r%s [%s] %3d%%", what, bar, percent);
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
    show_progress = TYPEOF(flag) == LGLSXP && Rf_length(flag) == 1 && LOGICAL(flag)[0] == TRUE;
    return Rf_ScalarLogical(before ? TRUE : FALSE);
}
