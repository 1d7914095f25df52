// The module has no program of its own: the page and the tests call its functions.
int main() { return 0; }
