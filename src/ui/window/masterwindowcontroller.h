#pragma once

#include <QMainWindow>

class ViewController;

// The main window: it holds the content controller, takes over the application's launch and
// reopen notices, and gives every dialog the window to open over.
class MasterWindowController : public QMainWindow
{
    Q_OBJECT
public:
    explicit MasterWindowController(QWidget *parent = nullptr);

    ViewController *viewController() const { return m_viewController; }

    // Registers the default settings, then holds the main thread for `blockMs` (one second at a
    // real launch), as the device's own tools do before the first command.
    void applicationDidFinishLaunching(int blockMs = 1000);
    // Another start of the program asked for the window: bring it back and to the front.
    void applicationShouldHandleReopen();

private:
    ViewController *m_viewController;
};
