// The application object. An error that no handler caught reaches notify and
// is handed to the error handler (the main window shows it in a message box
// and ends any wait state), so it never ends the program or leaves the
// window disabled.
#pragma once

#include <QApplication>

#include <functional>
#include <string>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    using ErrorHandler = std::function<void(const std::string& text)>;
    // The handler for errors that reach the event loop; without one they are
    // written to the standard error stream.
    void SetErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    void ReportError(const std::string& text);

    bool notify(QObject* receiver, QEvent* event) override;

    // The running TApplication, or nullptr when the application object is a
    // plain QApplication.
    static TApplication* Instance();

private:
    ErrorHandler onError_;
};
