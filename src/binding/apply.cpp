/*
 * apply.cpp: applying an R function or a native routine to every member of
 * a set, collecting one result per member in walk order.
 *
 * The members are walked by the engine, so the per-member work runs under
 * one of the engine's frames.  An R error (or an interrupt) raised there must
 * not jump across that frame: each member's work runs inside
 * R_UnwindProtect, a jump only marks the context, the walk skips the members
 * left, and the unwinding resumes from the entry point's own frame.
 */
#include "binding.h"

typedef SEXP (*ElementRoutine)(ItemString *member, SEXP data);

namespace {

struct ApplyContext {
    int32_t next_slot;  // next slot of results to fill
    SEXP results;       // VECSXP of the length counted before the walk
    SEXP call_or_data;  // closure: the call f(element, extras...); routine: its data
    ElementRoutine routine;
    int32_t is_closure;
    SEXP unwind_token;  // continuation for an R jump out of one member's work
    int32_t jumped;     // 1 once a member's work was left by a jump
};

struct MemberWork {
    ApplyContext *context;
    ItemString *member;
};

// The member's text; an R error when its printer cannot get the memory,
// since "" would pass for an empty member.  Only called where a jump is
// safe: inside R_UnwindProtect, or from an entry point's own frame.
const char *member_text(ItemString *member)
{
    const char *text = sfa_string_print(member);
    if (text == nullptr) Rf_error("not enough memory for the text of a string");
    return text;
}

SEXP apply_to_member(void *data)
{
    MemberWork *work = static_cast<MemberWork *>(data);
    ApplyContext *context = work->context;
    SEXP result;
    if (context->is_closure) {
        // The element is stored in the protected call before anything else
        // allocates; the print ring's text is copied into R at once.
        SETCAR(CDR(context->call_or_data), Rf_mkString(member_text(work->member)));
        result = Rf_eval(context->call_or_data, R_GlobalEnv);
    } else {
        result = context->routine(work->member, context->call_or_data);
    }
    if (context->next_slot < Rf_length(context->results)) {
        SET_VECTOR_ELT(context->results, context->next_slot, result);
        ++context->next_slot;
    }
    return R_NilValue;
}

void note_jump(void *data, Rboolean jump)
{
    if (jump) static_cast<ApplyContext *>(data)->jumped = 1;
}

} // namespace

ZZR_EXPORT int forEachCallback(ItemString *member, void *data)
{
    ApplyContext *context = static_cast<ApplyContext *>(data);
    if (context->jumped) return 0;
    MemberWork work = {context, member};
    R_UnwindProtect(apply_to_member, &work, note_jump, context, context->unwind_token);
    return 1;
}

ZZR_EXPORT SEXP R_SFA_elementAsRString(ItemString *member, SEXP)
{
    return Rf_mkString(member_text(member));
}

ZZR_EXPORT SEXP R_lapplyStringSet(SEXP ref, SEXP fn, SEXP extras)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(ref, Rf_install(ZZR_STRING_SET_TAG)));

    ApplyContext context = {};
    context.next_slot = 0;
    context.results = Rf_protect(Rf_allocVector(VECSXP, sfa_stringset_length(set)));
    int protected_count = 1;

    if (TYPEOF(fn) == CLOSXP) {
        context.is_closure = 1;
        int n = Rf_length(extras);
        SEXP call = Rf_protect(Rf_allocVector(LANGSXP, n + 2));
        ++protected_count;
        SETCAR(call, fn);
        SETCAR(CDR(call), R_NilValue);
        SEXP cell = CDR(CDR(call));
        for (int i = 0; i < n; ++i, cell = CDR(cell)) SETCAR(cell, VECTOR_ELT(extras, i));
        context.call_or_data = call;
    } else if (TYPEOF(fn) == EXTPTRSXP) {
        // Jumping to the address of a record, or to no address, would crash
        // the process; neither is a routine.
        SEXP tag = R_ExternalPtrTag(fn);
        if (tag == Rf_install(ZZR_STRING_SET_TAG) || tag == Rf_install(ZZR_SUFFIX_TREE_TAG))
            Rf_error("a StringSet or SuffixTree reference is not a routine");
        void *address = R_ExternalPtrAddr(fn);
        if (address == nullptr) Rf_error("the routine pointer is null");
        context.is_closure = 0;
        context.routine = reinterpret_cast<ElementRoutine>(address);
        context.call_or_data = Rf_length(extras) != 0 ? VECTOR_ELT(extras, 0) : extras;
    } else {
        Rf_error("Unrecognized operator in the lapply. Need an R function or a routine");
    }

    context.unwind_token = Rf_protect(R_MakeUnwindCont());
    ++protected_count;
    sfa_stringset_foreach(set, forEachCallback, &context);
    if (context.jumped) R_ContinueUnwind(context.unwind_token);

    Rf_unprotect(protected_count);
    return context.results;
}
