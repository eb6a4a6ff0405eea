# The one list of native sources, read by src/Makevars (R's build) and by
# CMakeLists.txt (the engine test build).  Paths are relative to src/.
ENGINE_SOURCES = \
	engine/strings/memory.cpp \
	engine/strings/strings.cpp \
	engine/strings/print.cpp \
	engine/strings/stringset.cpp \
	engine/tree/tree.cpp \
	engine/tree/match.cpp \
	engine/tree/insert.cpp \
	engine/tree/remove.cpp \
	engine/analysis/walk.cpp \
	engine/analysis/masks.cpp \
	engine/analysis/search.cpp \
	engine/analysis/distinct.cpp

BINDING_SOURCES = \
	binding/references.cpp \
	binding/apply.cpp \
	binding/tree_entry.cpp \
	binding/prefix.cpp
