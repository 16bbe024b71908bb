// The loader rows' library, built twice: the trusted one and the foreign one, whose
// constructor marks the process it runs in, so a row sees whether foreign code ran.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int LoaderLibraryKind()
{
    return LOADER_LIBRARY_FOREIGN ? 2 : 1;
}

namespace {

__attribute__((constructor)) void MarkWhenForeign()
{
    if (LOADER_LIBRARY_FOREIGN) setenv("TOLVANE_FOREIGN_LIBRARY_RAN", "1", 1);
}

}  // namespace
