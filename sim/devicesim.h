#pragma once

#include "sim/simconfig.h"
#include "sim/simstate.h"

#include <QObject>

class SimControlServer;
class SimFileServer;
class SimSsdpResponder;

// The simulated device: control channel, file channel and search responder over one state. Runs
// in-process for tests (on ports the system picks) and inside veltrane-devicesim.
class DeviceSim : public QObject
{
public:
    explicit DeviceSim(const SimConfig &config, QObject *parent = nullptr);
    ~DeviceSim() override;

    bool start(QString *error);

    quint16 controlPort() const;
    quint16 filePort() const;
    quint16 ssdpPort() const; // 0 without the search responder
    SimState &state() { return m_state; }
    SimConfig &config() { return m_config; }

    SimControlServer *control() const { return m_control; }
    SimFileServer *files() const { return m_files; }
    SimSsdpResponder *ssdp() const { return m_ssdp; }

private:
    SimConfig m_config;
    SimState m_state;
    // Children of this object.
    SimControlServer *m_control = nullptr;
    SimFileServer *m_files = nullptr;
    SimSsdpResponder *m_ssdp = nullptr;
};
