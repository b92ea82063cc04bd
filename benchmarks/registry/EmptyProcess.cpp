// Does nothing. Built twice: linked with only the C++ runtime, it is a yardstick for a process's start; linked with the
// library as well, it shows what loading the library costs a process that asks nothing.
int main() {}
