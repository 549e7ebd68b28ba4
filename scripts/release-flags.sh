# Sourced by scripts/package.sh and scripts/test.sh: sets release_flags, the CMake options that give
# a build the compiler and linker flags of what ships in the package. Debian's own flags, with every
# hardening feature; CMake reads no CPPFLAGS, so the preprocessor's part (source fortification)
# joins the compiler flags. The test build uses the same flags, so that the package build finds
# most of its objects in the compiler cache instead of compiling them a second time.
# The package's files are stripped, so the debug information of these builds is only ever read
# in a build folder: line tables (-g1) serve backtraces and a debugger's steps there, and compile
# faster than full debug information.
release_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
release_flags=(
  "-DCMAKE_C_FLAGS=$(release_flag CPPFLAGS) $(release_flag CFLAGS)"
  "-DCMAKE_CXX_FLAGS=$(release_flag CPPFLAGS) $(release_flag CXXFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(release_flag LDFLAGS)"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
)
