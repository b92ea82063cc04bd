#include <quodra/Server/ServerMain.h>

int main() { return quodra::_QDServerMain(); }
