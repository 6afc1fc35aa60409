#pragma once

#include <QObject>

class QSocketNotifier;

namespace tundrex {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the GUI thread: the handler only writes the
// signal's number into a pipe, which a socket notifier reads in the event loop. One object at
// a time; its destructor puts the default handlers back.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tundrex
