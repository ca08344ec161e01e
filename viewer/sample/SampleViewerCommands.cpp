/*
 * Turns one input line into calls on the sample viewer: the line is parsed first, then a switch on
 * its kind picks the call. A faulty line raises in the parser, before the viewer is touched.
 * Ending the program in order is left to the caller, which gets CommandOutcome::Shutdown; only
 * vanish ends the process from here.
 */
#include "SampleViewerCommands.h"

#include <cstdlib>
#include <iostream>

#include "ViewerCommand.h"

namespace viewer {

CommandOutcome RunSampleViewerCommand(SampleViewer& viewer, const std::string& line)
{
    using Kind = ViewerCommand::Kind;
    const ViewerCommand command = ParseViewerCommand(line);
    switch (command.Command) {
        case Kind::Nothing:
            return CommandOutcome::Nothing;
        case Kind::SetImageList:
            viewer.SetResourceText(contract::kImageListResource, command.Text);
            break;
        case Kind::SetSettings:
            viewer.SetResourceText(contract::kSettingsResource, command.Text);
            break;
        case Kind::Publish:
            // The parser accepts resources and actions in the same place and stores the full name,
            // so the kind of name is settled here: "publish nextimage off" arrives as NextImage
            // and goes to the actions.
            if (contract::ActionNamed(command.Name))
                viewer.SetActionPublished(command.Name, command.On);
            else
                viewer.SetPublishing(command.Name, command.On);
            break;
        case Kind::Answer:
            viewer.SetActionAnswer(command.Name, command.On);
            break;
        case Kind::Stall:
            viewer.SetReplyDelay(std::chrono::milliseconds(command.Milliseconds));
            break;
        case Kind::Connections:
            viewer.SetAcceptConnections(command.On);
            break;
        case Kind::Status:
            PrintStatus(viewer);
            break;
        case Kind::Help:
            PrintOutput(SampleViewerCommandHelp());
            break;
        case Kind::PairingLink:
        case Kind::ForgetPhones:
            return RunViewerCommand(viewer, line);  // as every viewer program
        case Kind::Shutdown:
            return CommandOutcome::Shutdown;
        case Kind::Vanish:
            // std::_Exit need not flush the streams, so output already written is pushed out
            // first.
            std::cout << std::flush;
            std::_Exit(0);  // no destructors: nothing is announced
    }
    return CommandOutcome::Ran;
}

}  // namespace viewer
