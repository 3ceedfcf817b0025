#include "sim/devicesim.h"

#include "sim/simlog.h"

// Components that are not built yet are left out. (Removed once all three exist.)
#if __has_include("sim/simcontrolserver.h")
#include "sim/simcontrolserver.h"
#define HAVE_SIM_CONTROL 1
#endif
#if __has_include("sim/simfileserver.h")
#include "sim/simfileserver.h"
#define HAVE_SIM_FILES 1
#endif
#if __has_include("sim/simssdpresponder.h")
#include "sim/simssdpresponder.h"
#define HAVE_SIM_SSDP 1
#endif

DeviceSim::DeviceSim(const SimConfig &config, QObject *parent) : QObject(parent), m_config(config)
{
    SimLog::setQuiet(config.quiet);
    if (config.samplePlaylist) {
        m_state.playlist = {
            {QStringLiteral("intro.mp4"), QStringLiteral("1.2M"), QStringLiteral("1")},
            {QStringLiteral("logo.mp4"), QStringLiteral("0.3M"), QStringLiteral("2")},
            {QStringLiteral("promo.mp4"), QStringLiteral("12.5M"), QStringLiteral("1")},
        };
    }
}

DeviceSim::~DeviceSim() = default;

bool DeviceSim::start(QString *error)
{
    Q_UNUSED(error);
#ifdef HAVE_SIM_CONTROL
    m_control = new SimControlServer(&m_state, &m_config, this);
    if (!m_control->listen(m_config.bind, m_config.controlPort, error))
        return false;
#endif
#ifdef HAVE_SIM_FILES
    m_files = new SimFileServer(&m_state, &m_config, this);
    if (!m_files->listen(m_config.bind, m_config.filePort, error))
        return false;
#endif
#ifdef HAVE_SIM_SSDP
    if (m_config.ssdp) {
        m_ssdp = new SimSsdpResponder(&m_state, &m_config, this);
        if (!m_ssdp->start(error))
            return false;
    }
#endif
    return true;
}

quint16 DeviceSim::controlPort() const
{
#ifdef HAVE_SIM_CONTROL
    return m_control ? m_control->port() : 0;
#else
    return 0;
#endif
}

quint16 DeviceSim::filePort() const
{
#ifdef HAVE_SIM_FILES
    return m_files ? m_files->port() : 0;
#else
    return 0;
#endif
}
