// Compiled into each program that links jemalloc (never into a library): jemalloc reads its settings
// from this symbol of the program when it starts.
//
// Transparent huge pages for the heap: the system hands them out only on request, and with small
// pages a large import spends a quarter of its time in page faults (the decoded file alone is tens
// of megabytes, touched once each).
extern "C" {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the name and type are jemalloc's
const char* malloc_conf = "thp:always,metadata_thp:always";
}
