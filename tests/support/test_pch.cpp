// The owner of the test binaries' precompiled header (tests/CMakeLists.txt):
// built so that the header is, and run by no test.
