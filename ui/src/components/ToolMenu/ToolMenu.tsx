import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { FiPlusCircle } from 'react-icons/fi';
import type { ToolEntry } from '../../api/types';
import { namedEntry } from '../../lib/tools';
import { NewToolForm } from '../NewToolForm/NewToolForm';
import { ToolList } from './ToolList';
import './ToolMenu.css';

interface ToolMenuProps {
  tools: ToolEntry[];
  selectedTool: ToolEntry | undefined;
  setSelectedTool: (tool: ToolEntry) => void;
  addTool: (tool: ToolEntry) => void;
  // Asks to remove `tool` (the selected entry when absent); the page confirms.
  removeTool: (tool?: ToolEntry) => void;
  // Display names of the entries never applied.
  unsavedTools?: ReadonlySet<string>;
}

// Delete must not eat a key meant for editing text (the host box, the
// new-tool field) or for a notification.
function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target.closest('.Toastify') !== null) return true;
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit'].includes(target.type);
}

export function ToolMenu({
  tools,
  selectedTool,
  setSelectedTool,
  addTool,
  removeTool,
  unsavedTools,
}: ToolMenuProps) {
  const [isCreationActive, setCreationActive] = useState(false);

  // The document listener is registered once and always calls the latest props.
  const removeToolRef = useRef(removeTool);
  useEffect(() => {
    removeToolRef.current = removeTool;
  }, [removeTool]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        setCreationActive(false);
      } else if (event.key === 'Delete' && !isTextEntry(event.target)) {
        removeToolRef.current();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  const startCreation = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    setCreationActive(true);
  };

  const cancelCreation = () => setCreationActive(false);

  const newItemCreationHandler = (text: string) => {
    setCreationActive(false);
    if (text === '') return;
    addTool(namedEntry(text));
  };

  return (
    <div className="tool-menu">
      <ToolList
        tools={tools}
        selectedTool={selectedTool}
        setSelectedTool={setSelectedTool}
        removeTool={removeTool}
        unsavedTools={unsavedTools}
        showEnd={isCreationActive}
      />
      <NewToolForm
        isCreationActive={isCreationActive}
        cancelCreation={cancelCreation}
        newItemCreationHandler={newItemCreationHandler}
      />
      <a className="tool-menu__add-button" href="#" title="Add tool" aria-label="Add tool" onClick={startCreation}>
        <FiPlusCircle className="tool-menu__add-glyph" aria-hidden="true" />
      </a>
    </div>
  );
}
