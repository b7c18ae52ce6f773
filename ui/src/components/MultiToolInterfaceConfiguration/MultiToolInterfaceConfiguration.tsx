import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { getConfiguredTools, removeInterfaceConfiguration } from '../../api';
import type { CryptographicInterface, ToolEntry } from '../../api/types';
import { ANY_DISPLAY_NAME, buildToolList } from '../../lib/tools';
import { AnimationWrapper } from '../AnimationWrapper/AnimationWrapper';
import { InterfaceConfiguration } from '../InterfaceConfiguration/InterfaceConfiguration';
import { MenuSeparator } from '../MenuSeparator/MenuSeparator';
import { notifyWarning } from '../Notifications/notify';
import { ToolMenu } from '../ToolMenu/ToolMenu';
import { SuggestionContext } from '../ToolSuggestions/context';
import './MultiToolInterfaceConfiguration.css';

interface MultiToolInterfaceConfigurationProps {
  displayName: string;
  canBeDisabled: boolean;
  interfaceType: CryptographicInterface;
}

export function MultiToolInterfaceConfiguration({
  displayName,
  canBeDisabled,
  interfaceType,
}: MultiToolInterfaceConfigurationProps) {
  const [tools, setTools] = useState<ToolEntry[]>([]);
  const [selectedTool, setSelectedTool] = useState<ToolEntry | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    getConfiguredTools(interfaceType).then(
      (reply) => {
        if (!alive) return;
        const list = buildToolList(reply);
        setTools(list);
        setSelectedTool(list[0]);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [interfaceType]);

  // Mirrors of the state for handlers called from document key events.
  const toolsRef = useRef(tools);
  const selectedRef = useRef(selectedTool);
  useLayoutEffect(() => {
    toolsRef.current = tools;
    selectedRef.current = selectedTool;
  }, [tools, selectedTool]);

  const addTool = useCallback((entry: ToolEntry) => {
    const list = toolsRef.current;
    if (entry.displayName === ANY_DISPLAY_NAME || list.some((t) => t.displayName === entry.displayName)) {
      notifyWarning('This tool is already present');
      return;
    }
    const next = [...list, entry];
    toolsRef.current = next;
    setTools(next);
  }, []);

  const removeTool = useCallback(() => {
    const selected = selectedRef.current;
    if (selected === undefined) return;
    if (selected.displayName === ANY_DISPLAY_NAME) {
      notifyWarning("This option can't be removed");
      return;
    }
    const rest = toolsRef.current.filter((t) => t !== selected);
    toolsRef.current = rest;
    selectedRef.current = rest[0];
    setTools(rest);
    setSelectedTool(rest[0]);
    removeInterfaceConfiguration(interfaceType, selected.tool).catch(() => undefined);
  }, [interfaceType]);

  return (
    <div className="multi-tool-interface-configuration">
      <SuggestionContext.Provider value={{ interfaceType, configured: tools.flatMap((t) => (t.tool === null ? [] : [t.tool])) }}>
        <ToolMenu
          tools={tools}
          selectedTool={selectedTool}
          setSelectedTool={setSelectedTool}
          addTool={addTool}
          removeTool={removeTool}
        />
      </SuggestionContext.Provider>
      <MenuSeparator />
      <AnimationWrapper animationKey={selectedTool?.displayName ?? ''}>
        <InterfaceConfiguration
          displayName={displayName}
          canBeDisabled={canBeDisabled}
          interfaceType={interfaceType}
          tool={selectedTool}
        />
      </AnimationWrapper>
    </div>
  );
}
