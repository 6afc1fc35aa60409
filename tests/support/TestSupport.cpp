// Shared test fixtures live in this folder; this file keeps the support library non-empty.
namespace tundrex::testing {
int supportLibraryAnchor = 0;
}
