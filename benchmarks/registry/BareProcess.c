/* The yardstick for a process's start: a C program that links only the C library and does nothing. */
int main(void) { return 0; }
