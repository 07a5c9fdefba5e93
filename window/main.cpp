// Tessaro's start-up: the command line (files to add, --help, --version), the
// application object, its title, the main window with its controls and the
// empty working list, the files named on the command line, and the event loop
// until the main window is closed. The program keeps no settings.
#include <QTimer>
#include <cstdio>

#include "MetafilePlayer.h"
#include "QtApplication.h"
#include "QtMessageBox.h"
#include "QtStartup.h"
#include "QtTermination.h"
#include "Startup.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  const tessaro::TCommandLine commandLine = tessaro::ReadCommandLine(argc, argv, stdout, stderr);
  if (commandLine.ExitStatus) return *commandLine.ExitStatus;
  if (!tessaro::DisplayAvailable()) {
    std::fprintf(
        stderr,
        "tessaro: no display found (DISPLAY is not set); start it from a desktop session.\n");
    return 1;
  }
  tessaro::RegisterStartupGraphicClasses();
  tessaro::RegisterMetafilePlayer();

  // Qt is given the program's name only: the files are the program's own
  // arguments, not Qt's.
  int qtArgc = 1;
  char* qtArguments[] = {argv[0], nullptr};
  tessaro::TApplication application(qtArgc, qtArguments);
  application.SetTitle(QStringLiteral("Tessaro"));
  application.InstallTranslations();
  tessaro::InstallQtMessageBox();
  tessaro::TTerminationSignals termination(application);

  tessaro::TForm1 form1;
  form1.show();
  // The named files are added once the window is up, as if chosen one by one.
  if (!commandLine.Files.isEmpty())
    QTimer::singleShot(0, &form1, [&form1, &commandLine] { form1.AddFiles(commandLine.Files); });
  return application.exec();
}
