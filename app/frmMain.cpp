#include "frmMain.h"

#include "AttentionRequest.h"
#include "InputLimitNotice.h"
#include "InputLineFilter.h"
#include "SocketError.h"
#include "SpokenLines.h"
#include "StreamSocket.h"
#include "TranscriptAccessibleFactory.h"
#include "TranscriptAnnouncer.h"
#include "TranscriptAppend.h"
#include "TranscriptView.h"
#include "WholeCharacterValidator.h"
#include "WindowGeometry.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;
using WindowGeometry::fromTwips;

namespace {
constexpr int InputMaxLength = 100;
constexpr std::chrono::milliseconds WatchdogInterval{50};

// Gulim's fixed-pitch face where it is installed, else a fixed-pitch font
// that has Hangul.
QFont transcriptFont()
{
    QFont font;
    font.setFamilies({u"굴림체"_s, u"GulimChe"_s, u"NanumGothicCoding"_s});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

template <typename Widget>
Widget *named(Widget *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// The transcript box never keeps the focus while the input line can have it,
// so nothing is ever typed into the transcript.
void txtDisplay_GotFocus(QWidget &txtInput)
{
    if (txtInput.isEnabled())
        txtInput.setFocus();
}

// What screen readers are handed for the box has to be known to Qt before
// the box is made: Qt keeps the first interface it makes for an object.
TranscriptView *newTranscriptView(QWidget *parent)
{
    TranscriptAccessibleFactory::install();
    return new TranscriptView(parent);
}
} // namespace

frmMain::frmMain(std::function<void()> endProgram, QWidget *parent)
    : QWidget(parent)
    , txtDisplay(named(newTranscriptView(this), u"txtDisplay"_s))
    , txtInput(named(new QLineEdit(this), u"txtInput"_s))
    , Frame1(named(new QGroupBox(this), u"Frame1"_s))
    , txtIP(named(new QLineEdit(Frame1), u"txtIP"_s))
    , txtPort(named(new QLineEdit(Frame1), u"txtPort"_s))
    , btnConn(named(new QPushButton(Frame1), u"btnConn"_s))
    , btnDisconn(named(new QPushButton(Frame1), u"btnDisconn"_s))
    , btnExit(named(new QPushButton(Frame1), u"btnExit"_s))
    , Timer(named(new QTimer(this), u"Timer"_s))
    , Sock(named(new StreamSocket(this), u"Sock"_s))
    , m_connection({
          .txtIP = *txtIP,
          .txtPort = *txtPort,
          .btnConn = *btnConn,
          .btnDisconn = *btnDisconn,
          .txtInput = *txtInput,
          .txtDisplay = *txtDisplay,
          .Timer = *Timer,
          .Sock = *Sock,
          .ClearTranscript = [this] { ClearDisplay(*txtDisplay); },
          .EndProgram = endProgram ? std::move(endProgram) : [] { QCoreApplication::exit(0); },
          .ReportError = [this](const SocketError &error) { m_errorReport.Sock_Error(error); },
      })
    , m_attention(new AttentionRequest(*this, txtDisplay->textModel()))
    , m_watchdog(*Sock, [this] { endedByServer(); })
    , m_errorReport(
          *Sock, [this] { EnterOfflineMode(); }, [this](QString &text) { AppendToDisplay(text); })
    , m_outgoing(
          *txtInput, [this] { ClearDisplay(*txtDisplay); }, *Sock)
    , m_incoming(*Sock, *txtDisplay, [this] { endedByServer(); })
    , m_announcer(new TranscriptAnnouncer(*txtDisplay))
    , m_spokenLines(new SpokenLines(*txtDisplay))
{
    setObjectName(u"frmMain"_s);
    setUpControls();
    setUpTabOrder();
    bindEvents();
}

frmMain::~frmMain() = default;

void frmMain::EnterOfflineMode()
{
    m_connection.EnterOfflineMode();
}

// A server close noticed by the watchdog, or the close order: offline as
// ever, and the window, which now offers to connect again, asks to be looked
// at if the user is elsewhere. A socket error asks through its report.
void frmMain::endedByServer()
{
    EnterOfflineMode();
    m_attention->connectionEnded();
}

void frmMain::EnterOnlineMode()
{
    m_connection.EnterOnlineMode();
}

void frmMain::AppendToDisplay(QString &text)
{
    ::AppendToDisplay(*txtDisplay, text);
}

// The settings here are those of Offline mode, with the focus on txtIP.
void frmMain::setUpControls()
{
    setWindowTitle(u"Zarp chatting"_s);
    // A fixed window that can be moved and closed, but not resized, maximised
    // or minimised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(WindowGeometry::sizeFromTwips(9675, 6525));

    txtDisplay->setGeometry(fromTwips(120, 120, 7575, 5955));
    txtDisplay->setFont(transcriptFont());
    txtDisplay->setEnabled(false);

    txtInput->setGeometry(fromTwips(120, 6120, 7455, 300));
    txtInput->setMaxLength(InputMaxLength);
    txtInput->setValidator(new WholeCharacterValidator(txtInput));
    txtInput->setEnabled(false);

    Frame1->setGeometry(fromTwips(7870, 0, 1695, 6420));
    Frame1->setTitle(QString());

    txtIP->setGeometry(fromTwips(120, 240, 1455, 300));
    txtIP->setText(u"127.0.0.1"_s);
    txtIP->setMaxLength(std::numeric_limits<int>::max());

    txtPort->setGeometry(fromTwips(120, 600, 1455, 300));
    txtPort->setText(u"8040"_s);
    txtPort->setMaxLength(std::numeric_limits<int>::max());

    const auto setUpButton = [](QPushButton *button, QRect geometry, const QString &caption) {
        button->setGeometry(geometry);
        button->setText(caption);
        button->setDefault(false);
        // Enter presses a button that has the focus (and only that one), as
        // on most desktops; it does not make the button the window's default.
        button->setAutoDefault(true);
    };
    setUpButton(btnConn, fromTwips(120, 960, 1455, 350), u"연결"_s);
    setUpButton(btnDisconn, fromTwips(120, 1320, 1455, 350), u"연결종료"_s);
    setUpButton(btnExit, fromTwips(120, 1680, 1455, 350), u"종료"_s);
    btnDisconn->setEnabled(false);

    Timer->setInterval(WatchdogInterval);
    Timer->setTimerType(Qt::PreciseTimer);

    setUpAccessibleNames();
    txtIP->setFocus();
}

// What a screen reader says for each control: Korean, like the captions; the
// buttons are called by their captions.
void frmMain::setUpAccessibleNames()
{
    const auto describe = [](QWidget *control, const QString &name, const QString &description) {
        control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    };
    describe(txtDisplay, u"대화 내용"_s, u"서버가 보낸 글이 차례로 쌓입니다"_s);
    describe(txtInput, u"보낼 글"_s, u"Enter를 누르면 서버로 보냅니다"_s);
    describe(Frame1, u"서버 연결"_s, u"서버 주소와 포트, 연결 단추"_s);
    describe(txtIP, u"서버 주소"_s, u"채팅 서버의 호스트 이름이나 IP 주소"_s);
    describe(txtPort, u"서버 포트"_s, u"채팅 서버의 TCP 포트 번호"_s);
    describe(btnConn, btnConn->text(), u"서버에 연결합니다"_s);
    describe(btnDisconn, btnDisconn->text(), u"서버와의 연결을 끊습니다"_s);
    describe(btnExit, btnExit->text(), u"프로그램을 끝냅니다"_s);
}

// One order across the whole window, whatever the container; the frame
// itself never takes the focus.
void frmMain::setUpTabOrder()
{
    QWidget::setTabOrder(txtDisplay, txtInput);
    QWidget::setTabOrder(txtInput, txtIP);
    QWidget::setTabOrder(txtIP, txtPort);
    QWidget::setTabOrder(txtPort, btnConn);
    QWidget::setTabOrder(btnConn, btnDisconn);
    QWidget::setTabOrder(btnDisconn, btnExit);
}

void frmMain::bindEvents()
{
    connect(btnConn, &QPushButton::clicked, this, [this] { m_connection.btnConn_Click(); });
    connect(btnDisconn, &QPushButton::clicked, this, [this] { m_connection.btnDisconn_Click(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { m_connection.btnExit_Click(); });
    connect(Sock, &StreamSocket::Connected, this, [this] { m_connection.Sock_Connect(); });
    connect(Timer, &QTimer::timeout, this, [this] { m_watchdog.Timer_Timer(); });
    connect(Sock, &StreamSocket::Error, this,
            [this](const SocketError &error) { m_errorReport.Sock_Error(error); });
    connect(txtDisplay, &TranscriptView::gotFocus, this, [this] { txtDisplay_GotFocus(*txtInput); });
    connect(Sock, &StreamSocket::DataArrival, this,
            [this](qint32 bytesTotal) { m_incoming.Sock_DataArrival(bytesTotal); });
    // Owned by txtInput. The input method's late copy of a composition goes
    // wherever the focus is then: after EnterOfflineMode the host field, or
    // the input line again.
    new InputLineFilter(*txtInput, *txtDisplay, {txtIP, txtPort},
                        {.keyDown = [this](int keyCode) { m_outgoing.txtInput_KeyDown(keyCode); },
                         .keyPress = &OutgoingLines::txtInput_KeyPress});
    // Owned by the window; its words are spoken as the server's lines are.
    new InputLimitNotice(*txtInput, [this](const QString &words) { m_spokenLines->say(words); });
}
