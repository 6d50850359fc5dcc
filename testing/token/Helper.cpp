// A helper library of the test tree that one variant of the test token library
// imports: where Windows looks for it shows where the token library's own
// imports are searched for.
extern "C" __declspec(dllexport) int TestTokenHelperAnswer() {
    return 42;
}
