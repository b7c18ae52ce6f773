import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { getConfiguredTools, removeInterfaceConfiguration } from '../../api';
import type { CryptographicInterface, ToolEntry } from '../../api/types';
import { ANY_DISPLAY_NAME, buildToolList } from '../../lib/tools';
import { AnimationWrapper } from '../AnimationWrapper/AnimationWrapper';
import { InterfaceConfiguration } from '../InterfaceConfiguration/InterfaceConfiguration';
import { MenuSeparator } from '../MenuSeparator/MenuSeparator';
import { dismissAll, notifyWarning } from '../Notifications/notify';
import { RemoveToolDialog } from '../ToolMenu/RemoveToolDialog';
import { ToolMenu } from '../ToolMenu/ToolMenu';
import { getSeenTools, type SeenTool } from '../StatusPage/status';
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
  // Tools added on this page and not applied yet: nothing of them is stored.
  const [unsaved, setUnsaved] = useState<ReadonlySet<string>>(new Set());
  const [removal, setRemoval] = useState<ToolEntry | undefined>(undefined);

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

  // A tool's notifications go with its form.
  const shownTool = useRef<ToolEntry | undefined>(undefined);
  useEffect(() => {
    if (shownTool.current !== undefined && shownTool.current !== selectedTool) dismissAll();
    shownTool.current = selectedTool;
  }, [selectedTool]);

  // Mirrors of the state for handlers called from document key events.
  const toolsRef = useRef(tools);
  const selectedRef = useRef(selectedTool);
  const removalRef = useRef(removal);
  useLayoutEffect(() => {
    toolsRef.current = tools;
    selectedRef.current = selectedTool;
    removalRef.current = removal;
  }, [tools, selectedTool, removal]);

  const addTool = useCallback((entry: ToolEntry) => {
    const list = toolsRef.current;
    if (entry.displayName === ANY_DISPLAY_NAME || list.some((t) => t.displayName === entry.displayName)) {
      notifyWarning('This tool is already present');
      return;
    }
    const next = [...list, entry];
    toolsRef.current = next;
    selectedRef.current = entry;
    setTools(next);
    // The new tool is the one the user means to configure next.
    setSelectedTool(entry);
    setUnsaved((marked) => new Set(marked).add(entry.displayName));
  }, []);

  // Asks for confirmation before removing `tool` (by default the selected entry).
  const requestRemoval = useCallback((tool?: ToolEntry) => {
    const entry = tool ?? selectedRef.current;
    if (entry === undefined || removalRef.current !== undefined) return;
    if (entry.displayName === ANY_DISPLAY_NAME) {
      notifyWarning("This option can't be removed");
      return;
    }
    removalRef.current = entry;
    setRemoval(entry);
  }, []);

  const endRemoval = () => {
    removalRef.current = undefined;
    setRemoval(undefined);
  };

  const confirmRemoval = () => {
    const entry = removal;
    endRemoval();
    if (entry === undefined) return;
    const rest = toolsRef.current.filter((t) => t !== entry);
    toolsRef.current = rest;
    setTools(rest);
    // Removing another entry leaves the one being edited in place.
    if (selectedRef.current === entry || !rest.includes(selectedRef.current as ToolEntry)) {
      selectedRef.current = rest[0];
      setSelectedTool(rest[0]);
    }
    setUnsaved((marked) => {
      const next = new Set(marked);
      next.delete(entry.displayName);
      return next;
    });
    removeInterfaceConfiguration(interfaceType, entry.tool).catch(() => undefined);
  };

  const markSaved = useCallback((tool: ToolEntry) => {
    setUnsaved((marked) => {
      if (!marked.has(tool.displayName)) return marked;
      const next = new Set(marked);
      next.delete(tool.displayName);
      return next;
    });
  }, []);

  // The add field's suggestions: asked when it first opens, once for the page's visit.
  const seenTools = useRef<Promise<SeenTool[]> | undefined>(undefined);
  const seen = useCallback(() => {
    seenTools.current ??= getSeenTools().then((all) => all[interfaceType] ?? []);
    return seenTools.current;
  }, [interfaceType]);
  const suggestionSource = useMemo(
    () => ({ seen, configured: new Set(tools.flatMap((t) => (t.tool === null ? [] : [t.tool]))) }),
    [seen, tools],
  );

  return (
    <div className="multi-tool-interface-configuration">
      <SuggestionContext.Provider value={suggestionSource}>
        <ToolMenu
          tools={tools}
          selectedTool={selectedTool}
          setSelectedTool={setSelectedTool}
          addTool={addTool}
          removeTool={requestRemoval}
          unsavedTools={unsaved}
        />
      </SuggestionContext.Provider>
      <MenuSeparator />
      <AnimationWrapper animationKey={selectedTool?.displayName ?? ''}>
        <InterfaceConfiguration
          displayName={displayName}
          canBeDisabled={canBeDisabled}
          interfaceType={interfaceType}
          tool={selectedTool}
          onSaved={markSaved}
        />
      </AnimationWrapper>
      {removal && <RemoveToolDialog tool={removal} onConfirm={confirmRemoval} onCancel={endRemoval} />}
    </div>
  );
}
