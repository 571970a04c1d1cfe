/* A program that is only ever parsed by the version tests, never run. */
int main(void) { return 0; }
