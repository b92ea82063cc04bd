/*
 * Runs the registry's server, unless answering the command line already yields an exit status.
 */
#include <programs/CommandLine.h>
#include <quodra/Server/ServerMain.h>

int main(int argc, char** argv) {
  if (const auto answered =
          quodra::programs::answerCommandLine(argc, argv, "qdd", "Runs the application registry of a device."))
    return *answered;
  return quodra::_QDServerMain();
}
