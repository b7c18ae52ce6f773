import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { ToolSuggestions } from '../ToolSuggestions/ToolSuggestions';
import './NewToolForm.css';

export const SELECT_DELAY_MS = 10;
export const NEW_TOOL_PLACEHOLDER = 'Tool name';
export const NEW_TOOL_HINT = 'The program, e.g. firefox';

interface NewToolFormProps {
  isCreationActive: boolean;
  cancelCreation: () => void;
  // Called on confirmation with the text as typed; it ends creation.
  newItemCreationHandler: (text: string) => void;
}

export function NewToolForm({ isCreationActive, cancelCreation, newItemCreationHandler }: NewToolFormProps) {
  const [text, setText] = useState('');
  const hintId = useId();
  const inputRef = useRef<HTMLInputElement>(null);
  const selectTimer = useRef<number | undefined>(undefined);

  const cancelSelect = () => {
    window.clearTimeout(selectTimer.current);
    selectTimer.current = undefined;
  };

  useEffect(() => {
    if (!isCreationActive) {
      setText('');
      return;
    }
    const input = inputRef.current;
    input?.focus();
    selectTimer.current = window.setTimeout(() => input?.select(), SELECT_DELAY_MS);
    return cancelSelect;
  }, [isCreationActive]);

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    const typed = text;
    setText('');
    newItemCreationHandler(typed);
  };

  return (
    <form
      className={isCreationActive ? 'tool-menu__form tool-menu__form--visible' : 'tool-menu__form tool-menu__form--invisible'}
      onSubmit={onSubmit}
    >
      <div className="tool-menu__new-tool">
        <input
          ref={inputRef}
          className="tool-menu__new-tool-input"
          type="text"
          name="new_tool_input"
          aria-label="New tool"
          placeholder={NEW_TOOL_PLACEHOLDER}
          aria-describedby={hintId}
          autoComplete="off"
          spellCheck={false}
          value={text}
          onChange={(event) => {
            // Selecting later would make the next keystroke replace what was
            // already typed.
            cancelSelect();
            setText(event.target.value);
          }}
          onBlur={cancelCreation}
        />
        <button type="submit" className="tool-menu__input-confirmation-button" tabIndex={-1}>
          Add
        </button>
      </div>
      <p id={hintId} className="tool-menu__new-tool-hint">
        {NEW_TOOL_HINT}
      </p>
      {isCreationActive && <ToolSuggestions text={text} onPick={newItemCreationHandler} />}
    </form>
  );
}
