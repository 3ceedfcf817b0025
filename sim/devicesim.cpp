/*
 * Puts the simulated device together: the constructor fills in the state and the trace setting,
 * and start() then brings up the control, file and optional search servers, in that order. They
 * work on this object's own config or state through pointers.
 */
#include "sim/devicesim.h"

#include "sim/simcontrolserver.h"
#include "sim/simfileserver.h"
#include "sim/simlog.h"
#include "sim/simssdpresponder.h"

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

// Ends at the first server that fails, which is handed error to report through; servers created
// before it stay as children of this object. Each port accessor gives 0 until its server has been
// created.
bool DeviceSim::start(QString *error)
{
    m_control = new SimControlServer(&m_state, &m_config, this);
    if (!m_control->listen(m_config.bind, m_config.controlPort, error))
        return false;
    m_files = new SimFileServer(&m_state, &m_config, this);
    if (!m_files->listen(m_config.bind, m_config.filePort, error))
        return false;
    if (m_config.ssdp) {
        m_ssdp = new SimSsdpResponder(&m_config, this);
        if (!m_ssdp->start(error))
            return false;
    }
    return true;
}

quint16 DeviceSim::controlPort() const
{
    return m_control ? m_control->port() : 0;
}

quint16 DeviceSim::filePort() const
{
    return m_files ? m_files->port() : 0;
}

quint16 DeviceSim::ssdpPort() const
{
    return m_ssdp ? m_ssdp->port() : 0;
}
