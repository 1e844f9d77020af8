#pragma once

// The harness's PulseAudio as pactl reports it, and extra null sinks for a test's duration,
// to check the sound backend against an independent client.

#include "SystemBundle.h"

#include <cstdint>
#include <map>
#include <regex>
#include <string>

namespace qovtest
{

// Channel name -> raw volume of the default sink.
inline std::map<std::string, uint32_t> PactlVolume()
{
    const std::string strOutput = RunOutput("pactl get-sink-volume @DEFAULT_SINK@");
    std::map<std::string, uint32_t> mapVolume;
    const std::regex channel("([a-z0-9-]+): ([0-9]+) /");
    for (std::sregex_iterator it(strOutput.begin(), strOutput.end(), channel), end; it != end; ++it)
    {
        mapVolume[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str()));
    }
    return mapVolume;
}

// A null sink with the channel map ("mono", "front-left,front-right,rear-left,rear-right"),
// the default sink while the object lives; the harness's qov_null is the default again after.
class CExtraSink
{
public:
    CExtraSink(const std::string& strChannels, const std::string& strMap)
    {
        m_strModule = RunOutput("pactl load-module module-null-sink sink_name=qov_extra channels=" +
                                strChannels + " channel_map=" + strMap);
        while (!m_strModule.empty() && m_strModule.back() == '\n')
        {
            m_strModule.pop_back();
        }
        m_bDefault = !m_strModule.empty() && RunOk("pactl set-default-sink qov_extra");
    }
    ~CExtraSink()
    {
        if (!m_strModule.empty())
        {
            RunOk("pactl set-default-sink qov_null && pactl unload-module " + m_strModule);
        }
    }
    CExtraSink(const CExtraSink&) = delete;
    CExtraSink& operator=(const CExtraSink&) = delete;

    // True when the sink was loaded and made the default.
    bool IsDefault() const { return m_bDefault; }

private:
    std::string m_strModule;
    bool m_bDefault = false;
};

} // namespace qovtest
