// SIGTERM, SIGINT and SIGHUP arrive as a Qt signal in the event loop.

#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>

namespace tundrex::testing {

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void eachSignalArrivesInTheEventLoop();
    void oneObjectAtATimeAndTheDefaultsComeBack();
};

void TerminationSignalsTest::eachSignalArrivesInTheEventLoop() {
    TerminationSignals signals_;
    QVERIFY(signals_.isValid());
    QSignalSpy spy(&signals_, &TerminationSignals::terminationRequested);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        QCOMPARE(::raise(number), 0);
        // The handler only queues it: nothing is emitted inside the handler.
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.takeFirst().at(0).toInt(), number);
    }
    // Two at once arrive as two.
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
    QCOMPARE(spy.at(1).at(0).toInt(), int(SIGHUP));
}

void TerminationSignalsTest::oneObjectAtATimeAndTheDefaultsComeBack() {
    auto first = std::make_unique<TerminationSignals>();
    QVERIFY(first->isValid());
    TerminationSignals second;
    QVERIFY(!second.isValid());
    first.reset();
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action = {};
        QCOMPARE(::sigaction(number, nullptr, &action), 0);
        QVERIFY(action.sa_handler == SIG_DFL);
    }
    TerminationSignals third;
    QVERIFY(third.isValid());
}

} // namespace tundrex::testing

QTEST_GUILESS_MAIN(tundrex::testing::TerminationSignalsTest)
#include "TerminationSignals_qtest.moc"
